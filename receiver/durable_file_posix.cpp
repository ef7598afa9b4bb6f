#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "receiver/durable_file.h"

namespace quillmere::receiver {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failing close is seen; false when it failed.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

[[noreturn]] void fail(const std::filesystem::path& temporary, const std::string& what, int error) {
    ::unlink(temporary.c_str());
    throw std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

void write_file_durably(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        std::string_view bytes) {
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        throw std::runtime_error("cannot create " + temporary.string() + ": " +
                                 std::strerror(errno));
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail(temporary, "cannot write " + temporary.string(), written < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(file.get()) != 0) {
        fail(temporary, "cannot flush " + temporary.string(), errno);
    }
    if (!file.close()) {
        fail(temporary, "cannot close " + temporary.string(), errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        fail(temporary, "cannot rename to " + target.string(), errno);
    }
    // The new name lives in the folder: flush it too, or a power cut may forget the rename.
    Descriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
        throw std::runtime_error("cannot flush the folder " + target.parent_path().string() + ": " +
                                 std::strerror(errno));
    }
}

}  // namespace quillmere::receiver
