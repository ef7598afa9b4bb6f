#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "receiver/data_folder.h"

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

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

std::int64_t modified_ms(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 +
           status.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

DataFolder::DataFolder(const std::filesystem::path& path) : path_(path) {
    std::filesystem::create_directories(path_);
    handle_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle_ < 0) {
        throw std::runtime_error("cannot open the folder " + path_.string() + ": " +
                                 std::strerror(errno));
    }
}

DataFolder::DataFolder(const DataFolder& parent, const std::string& name)
    : path_(parent.path_ / name) {
    const int folder = static_cast<int>(parent.handle_);
    if (::mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create the folder " + path_.string() + ": " +
                                 std::strerror(errno));
    }
    handle_ = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle_ < 0) {
        throw std::runtime_error("cannot open the folder " + path_.string() + ": " +
                                 std::strerror(errno));
    }
}

DataFolder::~DataFolder() {
    ::close(static_cast<int>(handle_));
}

std::vector<FolderFile> DataFolder::list(const std::function<void(const std::string&)>& odd) const {
    const int folder = static_cast<int>(handle_);
    // A directory stream of its own: readdir moves the position of the descriptor it reads.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, DirectoryClose> directory(listing < 0 ? nullptr : ::fdopendir(listing));
    if (!directory) {
        if (listing >= 0) {
            ::close(listing);
        }
        throw std::runtime_error("cannot list the folder " + path_.string() + ": " +
                                 std::strerror(errno));
    }
    std::vector<FolderFile> files;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            odd(name);
            continue;
        }
        files.push_back({name, static_cast<std::uint64_t>(status.st_size), modified_ms(status)});
    }
    return files;
}

std::optional<std::string> DataFolder::read(const std::string& name, std::uint64_t limit) const {
    // O_NONBLOCK: a FIFO planted under the name must not hang the reader.
    Descriptor file(::openat(static_cast<int>(handle_), name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > limit) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;  // shrunk or unreadable while being read
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool DataFolder::holds_file(const std::string& name) const {
    struct stat status {};
    return ::fstatat(static_cast<int>(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

bool DataFolder::has_entry(const std::string& name) const {
    struct stat status {};
    return ::fstatat(static_cast<int>(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void DataFolder::write_durably(const std::string& temporary, const std::string& name,
                               std::string_view bytes) const {
    const int folder = static_cast<int>(handle_);
    const auto fail = [&](const std::string& what, int error) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw std::runtime_error(what + ": " + std::strerror(error));
    };
    // O_EXCL with O_CREAT never follows a link, whatever is planted under the name.
    Descriptor file(::openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        throw std::runtime_error("cannot create " + (path_ / temporary).string() + ": " +
                                 std::strerror(errno));
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail("cannot write " + (path_ / temporary).string(), written < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(file.get()) != 0) {
        fail("cannot flush " + (path_ / temporary).string(), errno);
    }
    if (!file.close()) {
        fail("cannot close " + (path_ / temporary).string(), errno);
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        fail("cannot rename to " + (path_ / name).string(), errno);
    }
    // The new name lives in the folder: flush it too, or a power cut may forget the rename.
    if (::fsync(folder) != 0) {
        throw std::runtime_error("cannot flush the folder " + path_.string() + ": " +
                                 std::strerror(errno));
    }
}

FolderStream::~FolderStream() {
    ::close(static_cast<int>(handle_));
}

std::string FolderStream::read(std::size_t limit) {
    std::string bytes(limit, '\0');
    ssize_t got = -1;
    do {
        got = ::read(static_cast<int>(handle_), bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool FolderStream::write(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written =
            ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::unique_ptr<FolderStream> DataFolder::open_to_read(const std::string& name) const {
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    auto stream = std::unique_ptr<FolderStream>(new FolderStream(fd));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    return stream;
}

std::unique_ptr<FolderStream> DataFolder::create(const std::string& name) const {
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd < 0 ? nullptr : std::unique_ptr<FolderStream>(new FolderStream(fd));
}

bool DataFolder::rename(const std::string& from, const std::string& to) const {
    const int folder = static_cast<int>(handle_);
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

bool DataFolder::remove(const std::string& name) const {
    return ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0;
}

}  // namespace quillmere::receiver
