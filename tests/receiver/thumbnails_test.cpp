#include "receiver/thumbnails.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/picture.h"
#include "engine/webp_encoder.h"
#include "receiver/webp_decode.h"

namespace quillmere::receiver {
namespace {

constexpr std::uint64_t MAX_PIXELS = 16'000'000;

std::string webp_of(const Picture& picture) {
    const auto bytes = encode_webp(picture, 80);
    return std::string(bytes.begin(), bytes.end());
}

// A slide-like picture: a light page with a dark title bar across its top fifth.
Picture slide(int width, int height) {
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.row(y) + x * 3;
            const bool bar = y < height / 5;
            p[0] = bar ? 20 : 240;
            p[1] = bar ? 40 : 240;
            p[2] = bar ? 160 : (x * 255 / width);
        }
    }
    return picture;
}

TEST(Thumbnail, IsSmallAndLooksLikeThePicture) {
    const std::string original = webp_of(slide(1270, 760));
    const auto thumbnail = make_thumbnail(original, MAX_PIXELS);
    ASSERT_TRUE(thumbnail);
    EXPECT_LT(thumbnail->size() * 4, original.size());
    const auto small = decode_webp(*thumbnail, MAX_PIXELS);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), (Size{THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT}));
    const auto near = [](std::uint8_t value, int expected) {
        return std::abs(value - expected) < 24;
    };
    const std::uint8_t* bar = small->row(10) + 100 * 3;
    EXPECT_TRUE(near(bar[0], 20) && near(bar[2], 160)) << int(bar[0]) << " " << int(bar[2]);
    const std::uint8_t* page = small->row(120) + 3 * 3;
    EXPECT_TRUE(near(page[0], 240) && near(page[2], 0)) << int(page[0]) << " " << int(page[2]);
    const std::uint8_t* right = small->row(120) + (THUMBNAIL_WIDTH - 4) * 3;
    EXPECT_TRUE(near(right[2], 255)) << int(right[2]);
}

TEST(Thumbnail, OfAnyShapeFillsTheSameSize) {
    for (const Size size : {Size{1, 1}, Size{4000, 100}, Size{100, 3000}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const auto thumbnail = make_thumbnail(webp_of(slide(size.width, size.height)), MAX_PIXELS);
        ASSERT_TRUE(thumbnail);
        const auto small = decode_webp(*thumbnail, MAX_PIXELS);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->size(), (Size{THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT}));
    }
}

TEST(Thumbnail, NoneForWhatIsNoPictureWithinBounds) {
    const std::string whole = webp_of(slide(640, 380));
    EXPECT_FALSE(make_thumbnail("", MAX_PIXELS));
    EXPECT_FALSE(make_thumbnail("RIFF\x10\0\0\0WEBPVP8 ", MAX_PIXELS));
    EXPECT_FALSE(make_thumbnail(whole.substr(0, whole.size() / 2), MAX_PIXELS)) << "cut short";
    EXPECT_FALSE(make_thumbnail(whole, 640 * 380 - 1)) << "over the pixel bound";
    EXPECT_TRUE(make_thumbnail(whole, 640 * 380));
}

}  // namespace
}  // namespace quillmere::receiver
