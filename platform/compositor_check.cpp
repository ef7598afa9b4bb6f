#include "platform/compositor_check.h"

#ifdef QUILLMERE_X11
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>
#endif

namespace quillmere {

#ifndef QUILLMERE_X11

// Windows and Wayland always blend.
bool compositor_running() {
    return true;
}

#else

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

bool compositor_running() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return true;
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
        xcb_connect(display, &screen));
    if (xcb_connection_has_error(connection.get()) != 0) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection.get(),
        xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    if (!atom) return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection.get(), xcb_get_selection_owner(connection.get(), atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

#endif

}  // namespace quillmere
