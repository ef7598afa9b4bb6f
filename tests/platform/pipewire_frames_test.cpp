#include "platform/pipewire_frames.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// A buffer whose only metadata is a cursor block as a compositor fills it: the cursor, then its
// bitmap header, then a 2 x 1 bitmap of two pixels.
class CursorBuffer {
  public:
    CursorBuffer() : block_(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 8) {
        cursor().id = 7;
        cursor().position = {40, 30};
        cursor().hotspot = {1, 0};
        cursor().bitmap_offset = sizeof(spa_meta_cursor);
        bitmap().format = SPA_VIDEO_FORMAT_RGBA;
        bitmap().size = {2, 1};
        bitmap().stride = 8;
        bitmap().offset = sizeof(spa_meta_bitmap);
        const std::uint8_t pixels[8] = {200, 100, 50, 255, 255, 255, 255, 128};
        std::memcpy(block_.data() + sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap), pixels, 8);
    }

    spa_meta_cursor& cursor() { return *reinterpret_cast<spa_meta_cursor*>(block_.data()); }
    spa_meta_bitmap& bitmap() {
        return *reinterpret_cast<spa_meta_bitmap*>(block_.data() + sizeof(spa_meta_cursor));
    }
    void shrink_by(std::uint32_t bytes) { size_ -= bytes; }

    spa_buffer& buffer() {
        meta_ = spa_meta{SPA_META_Cursor, size_, block_.data()};
        buffer_ = spa_buffer{1, 0, &meta_, nullptr};
        return buffer_;
    }

  private:
    std::vector<std::uint8_t> block_;
    std::uint32_t size_ = static_cast<std::uint32_t>(block_.size());
    spa_meta meta_{};
    spa_buffer buffer_{};
};

TEST(CursorPictureTest, TheBitmapComesInRgbaTimesAlphaWithItsHotSpot) {
    struct Case {
        const char* what;
        spa_video_format format;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"RGBA", SPA_VIDEO_FORMAT_RGBA, {200, 100, 50, 255, 128, 128, 128, 128}},
        {"BGRA", SPA_VIDEO_FORMAT_BGRA, {50, 100, 200, 255, 128, 128, 128, 128}},
        // Read as ARGB the first pixel's alpha is 200 and the second's 255.
        {"ARGB", SPA_VIDEO_FORMAT_ARGB, {78, 39, 200, 200, 255, 255, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorBuffer data;
        data.bitmap().format = c.format;
        const std::optional<CursorPicture> picture = cursor_picture(data.buffer());
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->hotspot, (Point{1, 0}));
        EXPECT_EQ(picture->size, (Size{2, 1}));
        EXPECT_EQ(picture->rgba, c.expected);
    }
}

TEST(CursorPictureTest, CursorDataWithoutANewUsableBitmapIsNoNews) {
    struct Case {
        const char* what;
        std::function<void(CursorBuffer&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no cursor", [](CursorBuffer& b) { b.cursor().id = 0; }},
        {"no new bitmap", [](CursorBuffer& b) { b.cursor().bitmap_offset = 0; }},
        {"a bitmap header inside the cursor",
         [](CursorBuffer& b) { b.cursor().bitmap_offset = 4; }},
        {"a bitmap header past the data", [](CursorBuffer& b) { b.cursor().bitmap_offset = 4096; }},
        {"no format", [](CursorBuffer& b) { b.bitmap().format = SPA_VIDEO_FORMAT_UNKNOWN; }},
        {"a format not asked for",
         [](CursorBuffer& b) { b.bitmap().format = SPA_VIDEO_FORMAT_RGB; }},
        {"pixels past the data", [](CursorBuffer& b) { b.shrink_by(1); }},
        {"rows narrower than the bitmap", [](CursorBuffer& b) { b.bitmap().stride = 4; }},
        {"a huge bitmap",
         [](CursorBuffer& b) {
             b.bitmap().size = {100000, 1};
         }},
        {"an empty bitmap",
         [](CursorBuffer& b) {
             b.bitmap().size = {0, 1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorBuffer data;
        c.spoil(data);
        EXPECT_EQ(cursor_picture(data.buffer()), std::nullopt);
    }
}

TEST(CursorPictureTest, ABitmapWithoutPixelsIsAnInvisiblePointer) {
    CursorBuffer data;
    data.bitmap().offset = 0;
    const std::optional<CursorPicture> picture = cursor_picture(data.buffer());
    ASSERT_TRUE(picture.has_value());
    EXPECT_TRUE(picture->rgba.empty());
}

}  // namespace
}  // namespace quillmere
