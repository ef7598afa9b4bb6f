#include "platform/restore_token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quillmere {

namespace {

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path path(value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<std::filesystem::path> restore_token_path() {
    std::optional<std::filesystem::path> state = absolute_from_env("XDG_STATE_HOME");
    if (!state) {
        // A relative XDG_STATE_HOME is ignored, as XDG base directories are, and the default used.
        const std::optional<std::filesystem::path> home = absolute_from_env("HOME");
        if (!home) {
            return std::nullopt;
        }
        state = *home / ".local" / "state";
    }
    return *state / "quillmere" / "screencast-restore-token";
}

std::string read_restore_token(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string token;
    if (!in || !std::getline(in, token)) {
        return {};
    }
    return token;
}

bool write_restore_token(const std::filesystem::path& path, const std::string& token) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return false;
    }
    // Written beside and renamed over, so that a crash never leaves half a token; opened
    // with the mode given here, as the umask is the whole process's.
    const std::filesystem::path temporary = path.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string line = token + '\n';
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace quillmere
