#include "platform/x11_desktop_impl.h"

#include <algorithm>
#include <vector>

namespace quillmere {

namespace x11_detail {

// Largest part of a grab fetched at once: a band of rows of about this many bytes.
constexpr std::size_t BAND_BYTES = std::size_t{256} << 10;

std::runtime_error lost_connection() {
    return std::runtime_error("与 X 显示服务器的连接已断开");
}

void WatchedBox::add(const xcb_rectangle_t& area) {
    const Rect part = overlap(Rect{area.x, area.y, area.width, area.height}, box);
    drawn.add(part.top - box.top, part.top + part.height - box.top);
}

}  // namespace x11_detail

void X11Desktop::Impl::check_connection() const {
    if (xcb_connection_has_error(c()) != 0) {
        throw x11_detail::lost_connection();
    }
}

void X11Desktop::Impl::throw_unanswered(const char* what, const xcb_generic_error_t* error) const {
    check_connection();
    throw error ? x_error(what, *error) : std::runtime_error(what);
}

Size X11Desktop::Impl::root_size() {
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

void X11Desktop::Impl::reserve_segment(std::size_t size) {
    if (segment && segment->size >= size) {
        return;
    }
    segment.reset();
    segment = attach_segment(c(), size);
}

std::optional<PointerImage> X11Desktop::Impl::cursor_image() const {
    if (!has_xfixes) {
        return std::nullopt;
    }
    const XcbPtr<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c(), xcb_xfixes_get_cursor_image(c()), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    const std::size_t pixels = std::size_t{reply->width} * reply->height;
    if (static_cast<std::size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(reply.get())) <
        pixels) {
        return std::nullopt;
    }
    // Each pixel is a premultiplied ARGB word.
    const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    PointerImage image{Point{reply->x - reply->xhot, reply->y - reply->yhot},
                       Size{reply->width, reply->height}, std::vector<std::uint8_t>(pixels * 4)};
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t word = argb[i];
        image.rgba[i * 4] = static_cast<std::uint8_t>(word >> 16);
        image.rgba[i * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
        image.rgba[i * 4 + 2] = static_cast<std::uint8_t>(word);
        image.rgba[i * 4 + 3] = static_cast<std::uint8_t>(word >> 24);
    }
    return image;
}

void X11Desktop::Impl::take_events() {
    while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c())}) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (damage_event && type == *damage_event + XCB_DAMAGE_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
            const auto watch = watches.find(notify->damage);
            if (watch != watches.end()) {
                watch->second->add(notify->area);
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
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

void X11Desktop::Impl::grab_into(const Rect& visible, const Rect& box, Picture& picture) {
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

void X11Desktop::Impl::grab_band_shm(const Rect& band, const Rect& box, Picture& picture) {
    reserve_segment(layout.row_bytes(band.width) * band.height);
    xcb_generic_error_t* raw_error = nullptr;
    const XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c(),
        xcb_shm_get_image(
            c(), root, static_cast<std::int16_t>(band.left), static_cast<std::int16_t>(band.top),
            static_cast<std::uint16_t>(band.width), static_cast<std::uint16_t>(band.height),
            ~std::uint32_t{0}, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
        &raw_error));
    const XcbPtr<xcb_generic_error_t> error(raw_error);
    if (!reply) {
        throw_unanswered("X 服务器拒绝了截图请求", error.get());
    }
    layout.convert_part(segment->memory.get(), band, box, picture);
}

void X11Desktop::Impl::grab_band_get_image(const Rect& band, const Rect& box, Picture& picture) {
    xcb_generic_error_t* raw_error = nullptr;
    const XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c(),
        xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(band.left),
                      static_cast<std::int16_t>(band.top), static_cast<std::uint16_t>(band.width),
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

}  // namespace quillmere
