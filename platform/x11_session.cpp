#include "platform/x11_session.h"

#include <utility>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "platform/x11_shared_memory.h"

namespace quillmere {

struct X11Session::Connection {
    ConnectionPtr c;
    xcb_window_t root = 0;
    // Suspending needs version 1.1 of the extension.
    bool can_suspend = false;
};

X11Session::X11Session(std::string display_name) : display_name_(std::move(display_name)) {}

X11Session::~X11Session() {
    release();
}

X11Session::Connection* X11Session::connection() {
    if (tried_) {
        return connection_.get();
    }
    tried_ = true;
    auto made = std::make_unique<Connection>();
    int screen_number = 0;
    made->c.reset(
        xcb_connect(display_name_.empty() ? nullptr : display_name_.c_str(), &screen_number));
    if (xcb_connection_has_error(made->c.get()) != 0) {
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(made->c.get()));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return nullptr;
    }
    made->root = it.data->root;
    if (!extension_present(made->c.get(), &xcb_screensaver_id)) {
        return nullptr;
    }
    const XcbPtr<xcb_screensaver_query_version_reply_t> version(xcb_screensaver_query_version_reply(
        made->c.get(), xcb_screensaver_query_version(made->c.get(), 1, 1), nullptr));
    if (!version) {
        return nullptr;
    }
    made->can_suspend = version->server_major_version > 1 ||
                        (version->server_major_version == 1 && version->server_minor_version >= 1);
    connection_ = std::move(made);
    return connection_.get();
}

void X11Session::hold_awake() {
    bus_.hold_awake();
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (x == nullptr || !x->can_suspend || suspended_) {
        return;
    }
    // The server keeps the suspension until it is lifted or this connection closes, so a
    // program that ends without releasing never leaves the screen held.
    xcb_screensaver_suspend(x->c.get(), 1);
    xcb_flush(x->c.get());
    suspended_ = true;
}

void X11Session::release() {
    bus_.release();
    std::lock_guard lock(mutex_);
    if (!suspended_ || !connection_) {
        return;
    }
    xcb_screensaver_suspend(connection_->c.get(), 0);
    xcb_flush(connection_->c.get());
    suspended_ = false;
}

bool X11Session::screen_hidden() {
    if (bus_.screen_hidden()) {
        return true;
    }
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (x == nullptr) {
        return false;
    }
    const XcbPtr<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
        x->c.get(), xcb_screensaver_query_info(x->c.get(), x->root), nullptr));
    return info &&
           (info->state == XCB_SCREENSAVER_STATE_ON || info->state == XCB_SCREENSAVER_STATE_CYCLE);
}

}  // namespace quillmere
