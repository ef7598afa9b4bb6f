#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include "engine/desktop.h"

namespace quillmere {

// What a screen stream asks PipeWire for, and how its frames are read: 32-bit RGB pixels in
// shared memory.

using RowConverter = void (*)(const std::uint8_t* src, std::uint8_t* dst, int width);

// The row conversion to RGB for a negotiated pixel format; null for one not asked for.
RowConverter converter_for(spa_video_format format);

// The formats a stream accepts: 32-bit RGB in either byte order, any size and frame rate.
const spa_pod* build_video_format(spa_pod_builder& builder);

// The buffer parameters for a negotiated format, written to params (room for 3): enough shared
// memory buffers that holding one back leaves the producer others, the header meta and, with
// cursor, the pointer's position. Returns how many were written.
std::uint32_t build_buffer_params(spa_pod_builder& builder, bool cursor, const spa_pod* params[3]);

// True when the buffer carries a whole picture, not only a pointer update or a damaged frame.
bool holds_picture(const spa_buffer& buffer);

// The pointer's position from the buffer's cursor data, when it carries a valid one.
std::optional<Point> cursor_position(const spa_buffer& buffer);

// The pointer's picture as a stream's cursor data carries it, in RGBA premultiplied by alpha;
// hotspot is the pointer's position within it.
struct CursorPicture {
    Point hotspot;
    Size size;
    std::vector<std::uint8_t> rgba;
};

// What the buffer's cursor data says of the pointer's picture: none when it brings no news
// (no cursor data, no new bitmap, a format not asked for, or a bitmap reaching past the data),
// an empty picture when the pointer is invisible, else the new picture.
std::optional<CursorPicture> cursor_picture(const spa_buffer& buffer);

// A frame's pixels as laid out in memory.
struct FrameView {
    const std::uint8_t* pixels;
    std::size_t stride;
};

// The frame in buffer, whose picture has size pixels; throws std::runtime_error when its
// memory cannot hold that.
FrameView frame_view(const spa_buffer& buffer, Size pixels);

}  // namespace quillmere
