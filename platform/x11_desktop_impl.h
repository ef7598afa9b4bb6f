#pragma once

// The X11 desktop's connection and what it keeps, shared by the desktop and its change
// watches; private to the platform library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "engine/desktop.h"
#include "platform/pixel_rows.h"
#include "platform/x11_desktop.h"
#include "platform/x11_pixel_layout.h"
#include "platform/x11_shared_memory.h"

namespace quillmere {

namespace x11_detail {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Largest part of a grab fetched at once: a band of rows of about this many bytes.
constexpr std::size_t BAND_BYTES = std::size_t{256} << 10;

inline std::runtime_error lost_connection() {
    return std::runtime_error("与 X 显示服务器的连接已断开");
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

}  // namespace x11_detail

struct X11Desktop::Impl {
    std::mutex mutex;
    x11_detail::ConnectionPtr connection;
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
    std::map<xcb_damage_damage_t, x11_detail::WatchedBox*> watches;

    xcb_connection_t* c() const { return connection.get(); }

    void check_connection() const {
        if (xcb_connection_has_error(c()) != 0) {
            throw x11_detail::lost_connection();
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
        reshape_for_part(picture, box, visible);
        if (visible.width == 0) {
            return;
        }
        const int band_rows = static_cast<int>(
            std::max<std::size_t>(1, x11_detail::BAND_BYTES / layout.row_bytes(visible.width)));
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

}  // namespace quillmere
