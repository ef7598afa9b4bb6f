#include "platform/x11_pixel_layout.h"

#include <stdexcept>
#include <string>

#include "platform/pixel_rows.h"

namespace quillmere {

std::uint8_t Channel::from(std::uint32_t pixel) const {
    const std::uint32_t value = (pixel & mask) >> shift;
    if (bits == 8) {
        return static_cast<std::uint8_t>(value);
    }
    return static_cast<std::uint8_t>(value * 255 / ((std::uint32_t{1} << bits) - 1));
}

std::size_t PixelLayout::row_bytes(int width) const {
    const std::size_t bits = static_cast<std::size_t>(width) * bytes_per_pixel * 8;
    const std::size_t pad = static_cast<std::size_t>(scanline_pad_bits);
    return (bits + pad - 1) / pad * pad / 8;
}

bool PixelLayout::is_bgrx() const {
    return bytes_per_pixel == 4 && !msb_first && red.mask == 0xff0000 && green.mask == 0x00ff00 &&
           blue.mask == 0x0000ff;
}

std::uint32_t PixelLayout::read(const std::uint8_t* p) const {
    std::uint32_t pixel = 0;
    for (int i = 0; i < bytes_per_pixel; ++i) {
        const int byte = msb_first ? i : bytes_per_pixel - 1 - i;
        pixel = (pixel << 8) | p[byte];
    }
    return pixel;
}

void PixelLayout::convert_row(const std::uint8_t* src, std::uint8_t* dst, int width) const {
    if (is_bgrx()) {
        convert_bgrx_row(src, dst, width);
        return;
    }
    for (int x = 0; x < width; ++x, src += bytes_per_pixel, dst += 3) {
        const std::uint32_t pixel = read(src);
        dst[0] = red.from(pixel);
        dst[1] = green.from(pixel);
        dst[2] = blue.from(pixel);
    }
}

void PixelLayout::convert_part(const std::uint8_t* image, const Rect& part, const Rect& box,
                               Picture& picture) const {
    convert_rows_into(picture, box, image, row_bytes(part.width), part,
                      [this](const std::uint8_t* src, std::uint8_t* dst, int width) {
                          convert_row(src, dst, width);
                      });
}

PixelLayout layout_of(const xcb_setup_t* setup, const xcb_screen_t& screen) {
    const xcb_format_t* format = nullptr;
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
         xcb_format_next(&it)) {
        if (it.data->depth == screen.root_depth) {
            format = it.data;
        }
    }
    const xcb_visualtype_t* visual = nullptr;
    for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(&screen);
         depths.rem > 0 && visual == nullptr; xcb_depth_next(&depths)) {
        for (xcb_visualtype_iterator_t it = xcb_depth_visuals_iterator(depths.data); it.rem > 0;
             xcb_visualtype_next(&it)) {
            if (it.data->visual_id == screen.root_visual) {
                visual = it.data;
                break;
            }
        }
    }
    const bool supported = format != nullptr && visual != nullptr &&
                           (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                            visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                           (format->bits_per_pixel == 16 || format->bits_per_pixel == 24 ||
                            format->bits_per_pixel == 32) &&
                           visual->red_mask != 0 && visual->green_mask != 0 &&
                           visual->blue_mask != 0;
    if (!supported) {
        throw std::runtime_error("不支持的屏幕颜色格式（色深 " + std::to_string(screen.root_depth) +
                                 " 位）");
    }
    return PixelLayout{format->bits_per_pixel / 8,
                       format->scanline_pad,
                       setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST,
                       Channel(visual->red_mask),
                       Channel(visual->green_mask),
                       Channel(visual->blue_mask)};
}

}  // namespace quillmere
