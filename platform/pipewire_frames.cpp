#include "platform/pipewire_frames.h"

#include <array>
#include <stdexcept>

#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/format.h>
#include <spa/param/video/format-utils.h>

#include "platform/pixel_rows.h"

namespace quillmere {

namespace {

constexpr int BYTES_PER_PIXEL = 4;
// One buffer stays with this side as the newest frame; the producer needs others to fill.
constexpr int MIN_BUFFERS = 4;
constexpr int WANTED_BUFFERS = 8;
constexpr int MAX_BUFFERS = 16;
constexpr int MAX_SIDE = 16384;
constexpr int CURSOR_SIDE = 64;
constexpr int MAX_CURSOR_SIDE = 256;

constexpr int cursor_meta_size(int side) {
    return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) +
           side * side * BYTES_PER_PIXEL;
}

// Where red, green, blue and alpha lie in a cursor bitmap's pixel; none for a format not
// asked for.
std::optional<std::array<int, 4>> channel_order(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_RGBA:
            return std::array{0, 1, 2, 3};
        case SPA_VIDEO_FORMAT_BGRA:
            return std::array{2, 1, 0, 3};
        case SPA_VIDEO_FORMAT_ARGB:
            return std::array{1, 2, 3, 0};
        case SPA_VIDEO_FORMAT_ABGR:
            return std::array{3, 2, 1, 0};
        default:
            return std::nullopt;
    }
}

}  // namespace

RowConverter converter_for(spa_video_format format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return convert_bgrx_row;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return convert_rgbx_row;
        default:
            return nullptr;
    }
}

const spa_pod* build_video_format(spa_pod_builder& builder) {
    spa_rectangle default_size{1920, 1080};
    spa_rectangle min_size{1, 1};
    spa_rectangle max_size{MAX_SIDE, MAX_SIDE};
    spa_fraction default_rate{30, 1};
    spa_fraction min_rate{0, 1};
    spa_fraction max_rate{1000, 1};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));
}

std::uint32_t build_buffer_params(spa_pod_builder& builder, bool cursor, const spa_pod* params[3]) {
    std::uint32_t count = 0;
    params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(WANTED_BUFFERS, MIN_BUFFERS, MAX_BUFFERS),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    if (cursor) {
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(cursor_meta_size(CURSOR_SIDE), cursor_meta_size(1),
                                     cursor_meta_size(MAX_CURSOR_SIDE))));
    }
    return count;
}

bool holds_picture(const spa_buffer& buffer) {
    if (buffer.n_datas < 1 || buffer.datas[0].data == nullptr || buffer.datas[0].chunk == nullptr ||
        buffer.datas[0].chunk->size == 0 ||
        (buffer.datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
        return false;
    }
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)));
    return header == nullptr || (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) == 0;
}

std::optional<Point> cursor_position(const spa_buffer& buffer) {
    const auto* cursor = static_cast<const spa_meta_cursor*>(
        spa_buffer_find_meta_data(&buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (cursor == nullptr || !spa_meta_cursor_is_valid(cursor)) {
        return std::nullopt;
    }
    return Point{cursor->position.x, cursor->position.y};
}

std::optional<CursorPicture> cursor_picture(const spa_buffer& buffer) {
    const spa_meta* meta = spa_buffer_find_meta(&buffer, SPA_META_Cursor);
    if (meta == nullptr || meta->data == nullptr || meta->size < sizeof(spa_meta_cursor)) {
        return std::nullopt;
    }
    const auto* base = static_cast<const std::uint8_t*>(meta->data);
    const auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
    if (!spa_meta_cursor_is_valid(cursor) || cursor->bitmap_offset < sizeof(spa_meta_cursor) ||
        std::size_t{cursor->bitmap_offset} + sizeof(spa_meta_bitmap) > meta->size) {
        return std::nullopt;
    }
    const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(base + cursor->bitmap_offset);
    if (bitmap->format == SPA_VIDEO_FORMAT_UNKNOWN) {
        return std::nullopt;
    }
    if (bitmap->offset == 0) {
        return CursorPicture{};
    }
    const std::optional<std::array<int, 4>> order = channel_order(bitmap->format);
    if (!order) {
        return std::nullopt;
    }
    const std::array<int, 4>& at = *order;
    const std::uint32_t width = bitmap->size.width;
    const std::uint32_t height = bitmap->size.height;
    const std::size_t row = std::size_t{BYTES_PER_PIXEL} * width;
    const std::size_t stride = bitmap->stride > 0 ? static_cast<std::size_t>(bitmap->stride) : row;
    const std::size_t start = std::size_t{cursor->bitmap_offset} + bitmap->offset;
    if (width == 0 || height == 0 || width > MAX_CURSOR_SIDE || height > MAX_CURSOR_SIDE ||
        stride < row || start + stride * (height - 1) + row > meta->size) {
        return std::nullopt;
    }
    CursorPicture picture{Point{cursor->hotspot.x, cursor->hotspot.y},
                          Size{static_cast<int>(width), static_cast<int>(height)},
                          std::vector<std::uint8_t>(row * height)};
    std::uint8_t* out = picture.rgba.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = base + start + stride * y;
        for (std::uint32_t x = 0; x < width; ++x, in += BYTES_PER_PIXEL, out += 4) {
            // Compositors send the colours as they are; drawing wants them times alpha.
            const int alpha = in[at[3]];
            for (int channel = 0; channel < 3; ++channel) {
                out[channel] = static_cast<std::uint8_t>((in[at[channel]] * alpha + 127) / 255);
            }
            out[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return picture;
}

FrameView frame_view(const spa_buffer& buffer, Size pixels) {
    const spa_data& data = buffer.datas[0];
    const std::size_t row = std::size_t{BYTES_PER_PIXEL} * pixels.width;
    const std::size_t stride =
        data.chunk->stride > 0 ? static_cast<std::size_t>(data.chunk->stride) : row;
    const std::size_t offset = data.chunk->offset;
    if (pixels.width <= 0 || pixels.height <= 0 || stride < row ||
        offset + stride * (pixels.height - 1) + row > data.maxsize) {
        throw std::runtime_error("屏幕共享送来的画面不完整");
    }
    return FrameView{static_cast<const std::uint8_t*>(data.data) + offset, stride};
}

}  // namespace quillmere
