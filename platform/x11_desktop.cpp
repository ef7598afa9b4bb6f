#include "platform/x11_desktop.h"

#include <cstdlib>
#include <string>

#include "platform/visible_part.h"
#include "platform/x11_desktop_impl.h"
#include "platform/x11_session.h"

namespace quillmere {

namespace {

const xcb_screen_t* screen_of(const xcb_setup_t* setup, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == number) {
            return it.data;
        }
    }
    return nullptr;
}

bool server_has_damage(xcb_connection_t* connection) {
    if (!extension_present(connection, &xcb_damage_id)) {
        return false;
    }
    // A client must agree on the version before it may make damage objects.
    const XcbPtr<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    return version != nullptr;
}

bool server_has_xfixes(xcb_connection_t* connection) {
    if (!extension_present(connection, &xcb_xfixes_id)) {
        return false;
    }
    // As with DAMAGE, the version comes first; the pointer's picture needs version 2.
    const XcbPtr<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 2, 0), nullptr));
    return version != nullptr && version->major_version >= 2;
}

}  // namespace

X11Desktop::X11Desktop(const std::string& display_name, X11GrabPath path)
    : impl_(std::make_shared<Impl>()), session_(std::make_unique<X11Session>(display_name)) {
    int screen_number = 0;
    impl_->connection.reset(
        xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number));
    if (xcb_connection_has_error(impl_->c()) != 0) {
        const char* shown = display_name.empty() ? std::getenv("DISPLAY") : display_name.c_str();
        throw std::runtime_error(std::string("无法连接到 X 显示服务器：") +
                                 (shown != nullptr ? shown : ""));
    }
    const xcb_setup_t* setup = xcb_get_setup(impl_->c());
    const xcb_screen_t* screen = screen_of(setup, screen_number);
    if (screen == nullptr) {
        throw std::runtime_error("X 显示服务器没有屏幕 " + std::to_string(screen_number));
    }
    impl_->root = screen->root;
    impl_->layout = layout_of(setup, *screen);
    impl_->has_xfixes = server_has_xfixes(impl_->c());
    if (server_has_damage(impl_->c())) {
        impl_->damage_event = xcb_get_extension_data(impl_->c(), &xcb_damage_id)->first_event;
    }

    if (path == X11GrabPath::get_image) {
        return;
    }
    if (!server_has_shm(impl_->c())) {
        if (path == X11GrabPath::shared_memory) {
            throw std::runtime_error("X 显示服务器不提供共享内存扩展（MIT-SHM）");
        }
        return;
    }
    // A remote server announces the extension but cannot reach this machine's memory:
    // attaching a first segment tells.
    try {
        impl_->reserve_segment(impl_->layout.row_bytes(1));
        impl_->path = X11GrabPath::shared_memory;
    } catch (const std::runtime_error&) {
        impl_->check_connection();
        if (path == X11GrabPath::shared_memory) {
            throw;
        }
    }
}

X11Desktop::~X11Desktop() {
    // The segment's deleter talks to the server, so it goes before the connection.
    impl_->segment.reset();
}

Size X11Desktop::size() {
    std::lock_guard lock(impl_->mutex);
    return impl_->root_size();
}

Picture X11Desktop::grab(const Rect& box) {
    Picture picture;
    grab_into(box, picture);
    return picture;
}

void X11Desktop::grab_into(const Rect& box, Picture& picture) {
    if (box.width <= 0 || box.height <= 0) {
        throw std::runtime_error("截取范围为空");
    }
    std::lock_guard lock(impl_->mutex);
    const Rect visible = visible_part(box, impl_->root_size());
    impl_->grab_into(visible, box, picture);
}

std::optional<Point> X11Desktop::pointer() {
    return std::nullopt;
}

std::optional<PointerImage> X11Desktop::pointer_image() {
    std::lock_guard lock(impl_->mutex);
    return impl_->cursor_image();
}

SessionGuard* X11Desktop::session() {
    return session_.get();
}

X11GrabPath X11Desktop::grab_path() const {
    return impl_->path;
}

bool X11Desktop::tracks_changes() const {
    return impl_->damage_event.has_value();
}

}  // namespace quillmere
