#include "platform/x11_desktop.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/visible_part.h"
#include "platform/x11_pixel_layout.h"
#include "platform/x11_shared_memory.h"

namespace quillmere {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Largest part of a grab fetched at once: a band of rows of about this many bytes.
constexpr std::size_t BAND_BYTES = std::size_t{256} << 10;

std::runtime_error lost_connection() {
    return std::runtime_error("与 X 显示服务器的连接已断开");
}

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
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_damage_id);
    if (extension == nullptr || !extension->present) {
        return false;
    }
    // A client must agree on the version before it may make damage objects.
    const XcbPtr<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    return version != nullptr;
}

// What one watch has seen since its start: the box's rows drawn in, or drawing everywhere.
struct WatchedBox {
    Rect box;
    bool started = false;
    bool drawn_everywhere = false;
    RowSpans drawn;

    void add(const xcb_rectangle_t& area) {
        const Rect part = overlap(Rect{area.x, area.y, area.width, area.height}, box);
        drawn.add(part.top - box.top, part.top + part.height - box.top);
    }
};

}  // namespace

struct X11Desktop::Impl {
    std::mutex mutex;
    ConnectionPtr connection;
    xcb_window_t root = 0;
    PixelLayout layout{};
    X11GrabPath path = X11GrabPath::get_image;
    // Kept between grabs and replaced by a larger one when a grab needs more room.
    ShmSegmentPtr segment;
    // First event code of DAMAGE; none when the server lacks it.
    std::optional<std::uint8_t> damage_event;
    bool watching_root_size = false;
    // The root window's size as last read or reported; kept only while its changes are
    // reported, so that grabs need not ask the server every time.
    std::optional<Size> known_root_size;
    // The watches alive, by their damage object.
    std::map<xcb_damage_damage_t, WatchedBox*> watches;

    xcb_connection_t* c() const { return connection.get(); }

    void check_connection() const {
        if (xcb_connection_has_error(c()) != 0) {
            throw lost_connection();
        }
    }

    // For a request that got no reply: the lost connection, else the server's refusal.
    [[noreturn]] void throw_unanswered(const char* what, const xcb_generic_error_t* error) const {
        check_connection();
        throw error ? x_error(what, *error) : std::runtime_error(what);
    }

    Size root_size() {
        if (watching_root_size) {
            take_events();
            if (known_root_size) {
                return *known_root_size;
            }
        }
        xcb_generic_error_t* raw_error = nullptr;
        const XcbPtr<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c(), xcb_get_geometry(c(), root), &raw_error));
        const XcbPtr<xcb_generic_error_t> error(raw_error);
        if (!geometry) {
            throw_unanswered("无法读取屏幕大小", error.get());
        }
        const Size size{geometry->width, geometry->height};
        if (watching_root_size) {
            known_root_size = size;
        }
        return size;
    }

    // Ensures a segment of at least size bytes.
    void reserve_segment(std::size_t size) {
        if (segment && segment->size >= size) {
            return;
        }
        segment.reset();
        segment = attach_segment(c(), size);
    }

    // None when the pointer is on another screen of the display, where its coordinates are
    // not this root window's, or the server does not answer.
    std::optional<Point> query_pointer() const {
        const XcbPtr<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(c(), xcb_query_pointer(c(), root), nullptr));
        if (!reply || !reply->same_screen) {
            return std::nullopt;
        }
        return Point{reply->root_x, reply->root_y};
    }

    // Reads the events that arrived and tells each watch whether its box was drawn in. A
    // change of the root window's size is remembered and counts as drawing everywhere.
    void take_events() {
        while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c())}) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (damage_event && type == *damage_event + XCB_DAMAGE_NOTIFY) {
                const auto* notify =
                    reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                const auto watch = watches.find(notify->damage);
                if (watch != watches.end()) {
                    watch->second->add(notify->area);
                }
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* notify =
                    reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
                if (notify->window != root) {
                    continue;
                }
                known_root_size = Size{notify->width, notify->height};
                for (auto& [id, watch] : watches) {
                    watch->drawn_everywhere = true;
                }
            }
        }
    }

    // Grabs box into picture, band by band: a band of rows at a time keeps the shared segment
    // (or a GetImage reply) small, instead of one as large as the whole screen beside the
    // picture itself.
    void grab_into(const Rect& visible, const Rect& box, Picture& picture) {
        picture.reshape(box.width, box.height);
        // Every pixel of a box that lies on the screen is written below; only the rest of one
        // that does not is made black first.
        if (visible != box) {
            std::memset(picture.data(), 0, picture.stride() * picture.height());
        }
        if (visible.width == 0) {
            return;
        }
        const int band_rows = static_cast<int>(
            std::max<std::size_t>(1, BAND_BYTES / layout.row_bytes(visible.width)));
        for (int top = 0; top < visible.height; top += band_rows) {
            const Rect band{visible.left, visible.top + top, visible.width,
                            std::min(band_rows, visible.height - top)};
            if (path == X11GrabPath::shared_memory) {
                grab_band_shm(band, box, picture);
            } else {
                grab_band_get_image(band, box, picture);
            }
        }
    }

    void grab_band_shm(const Rect& band, const Rect& box, Picture& picture) {
        reserve_segment(layout.row_bytes(band.width) * band.height);
        xcb_generic_error_t* raw_error = nullptr;
        const XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c(),
            xcb_shm_get_image(c(), root, static_cast<std::int16_t>(band.left),
                              static_cast<std::int16_t>(band.top),
                              static_cast<std::uint16_t>(band.width),
                              static_cast<std::uint16_t>(band.height), ~std::uint32_t{0},
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
            &raw_error));
        const XcbPtr<xcb_generic_error_t> error(raw_error);
        if (!reply) {
            throw_unanswered("X 服务器拒绝了截图请求", error.get());
        }
        layout.convert_part(segment->memory.get(), band, box, picture);
    }

    void grab_band_get_image(const Rect& band, const Rect& box, Picture& picture) {
        xcb_generic_error_t* raw_error = nullptr;
        const XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c(),
            xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                          static_cast<std::int16_t>(band.left), static_cast<std::int16_t>(band.top),
                          static_cast<std::uint16_t>(band.width),
                          static_cast<std::uint16_t>(band.height), ~std::uint32_t{0}),
            &raw_error));
        const XcbPtr<xcb_generic_error_t> error(raw_error);
        if (!reply) {
            throw_unanswered("X 服务器拒绝了截图请求", error.get());
        }
        const std::size_t needed = layout.row_bytes(band.width) * band.height;
        if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < needed) {
            throw std::runtime_error("X 服务器返回的图像数据不完整");
        }
        layout.convert_part(xcb_get_image_data(reply.get()), band, box, picture);
    }
};

namespace {

// Drawing in the root window, as DAMAGE reports it, one rectangle per drawing request. The
// pointer draws nothing there; ScanCapture looks at it itself.
class X11ChangeWatch final : public ChangeWatch {
  public:
    // Throws std::runtime_error when the server refuses the damage object.
    X11ChangeWatch(std::shared_ptr<X11Desktop::Impl> desktop, xcb_damage_damage_t id)
        : desktop_(std::move(desktop)), id_(id) {}
    ~X11ChangeWatch() override;
    X11ChangeWatch(const X11ChangeWatch&) = delete;
    X11ChangeWatch& operator=(const X11ChangeWatch&) = delete;

    void start(const Rect& box) override;
    std::optional<RowSpans> changed_rows() override;
    std::optional<Point> pointer(Desktop& desktop) override;

    WatchedBox& watched() { return watched_; }

  private:
    std::shared_ptr<X11Desktop::Impl> desktop_;
    xcb_damage_damage_t id_;
    WatchedBox watched_;
    // Whether the events were read right after a reply, as changed_rows() needs them.
    bool synced_ = false;
};

}  // namespace

X11Desktop::X11Desktop(const std::string& display_name, X11GrabPath path)
    : impl_(std::make_shared<Impl>()) {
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

std::unique_ptr<ChangeWatch> X11Desktop::watch_changes() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->damage_event) {
        return nullptr;
    }
    xcb_connection_t* c = impl_->c();
    if (!impl_->watching_root_size) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, impl_->root, XCB_CW_EVENT_MASK, &mask);
        impl_->watching_root_size = true;
    }
    const xcb_damage_damage_t id = xcb_generate_id(c);
    const XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_damage_create_checked(c, id, impl_->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
    if (error) {
        throw x_error("X 服务器无法跟踪屏幕变化", *error);
    }
    auto watch = std::make_unique<X11ChangeWatch>(impl_, id);
    impl_->watches[id] = &watch->watched();
    return watch;
}

std::optional<Point> X11Desktop::pointer() {
    std::lock_guard lock(impl_->mutex);
    return impl_->query_pointer();
}

X11GrabPath X11Desktop::grab_path() const {
    return impl_->path;
}

bool X11Desktop::tracks_changes() const {
    return impl_->damage_event.has_value();
}

X11ChangeWatch::~X11ChangeWatch() {
    std::lock_guard lock(desktop_->mutex);
    desktop_->watches.erase(id_);
    xcb_damage_destroy(desktop_->c(), id_);
    xcb_flush(desktop_->c());
}

// Drawing whose report is still on its way when the period starts was done before the grab
// that follows, which shows it; its report then only costs one grab more.
void X11ChangeWatch::start(const Rect& box) {
    std::lock_guard lock(desktop_->mutex);
    desktop_->take_events();
    watched_ = WatchedBox{box, true, false, {}};
    synced_ = false;
}

// A round trip before reading the events: every report of drawing the server did before it
// then precedes its reply, so a change made just before a scan is seen by that scan.
std::optional<RowSpans> X11ChangeWatch::changed_rows() {
    std::lock_guard lock(desktop_->mutex);
    if (xcb_connection_has_error(desktop_->c()) != 0) {
        return std::nullopt;
    }
    if (!std::exchange(synced_, false)) {
        const XcbPtr<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(desktop_->c(), xcb_get_input_focus(desktop_->c()), nullptr));
        if (!reply) {
            return std::nullopt;
        }
        desktop_->take_events();
    }
    if (!watched_.started || watched_.drawn_everywhere) {
        return std::nullopt;
    }
    return watched_.drawn;
}

// The pointer's query is the round trip changed_rows() would make.
std::optional<Point> X11ChangeWatch::pointer(Desktop& /*desktop*/) {
    std::lock_guard lock(desktop_->mutex);
    const std::optional<Point> at = desktop_->query_pointer();
    desktop_->take_events();
    synced_ = xcb_connection_has_error(desktop_->c()) == 0;
    return at;
}

}  // namespace quillmere
