#include "platform/display_check.h"

#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#endif
#ifdef QUILLMERE_X11
#include <xcb/xcb.h>
#endif

namespace quillmere {

const char* x_display_argument(int argc, char* argv[]) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
    }
    return nullptr;
}

#ifdef _WIN32

bool display_reachable(const char* /*x_display*/) {
    return true;
}

#else

namespace {

// A display counts only where this build has its backend.
#ifdef QUILLMERE_X11
struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

bool x_server_answers(const char* display) {
    if (display == nullptr) display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // xcb_connect never returns null; a failed connection carries its error instead.
    const std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
        xcb_connect(display, nullptr));
    return xcb_connection_has_error(connection.get()) == 0;
}
#else
bool x_server_answers(const char* /*display*/) {
    return false;
}
#endif

#ifdef QUILLMERE_WAYLAND
// A socket descriptor closed on every path.
struct OwnedSocket {
    int fd;
    ~OwnedSocket() {
        if (fd >= 0) ::close(fd);
    }
};

bool wayland_compositor_listens() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
        if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
        path = std::string(runtime_dir) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const OwnedSocket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    return socket.fd >= 0 &&
           ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}
#else
bool wayland_compositor_listens() {
    return false;
}
#endif

}  // namespace

bool display_reachable(const char* x_display) {
    return x_server_answers(x_display) || wayland_compositor_listens();
}

#endif

}  // namespace quillmere
