#include "engine/webp_encoder.h"

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>
#include <webp/decode.h>

namespace quillmere {
namespace {

// Left half dark red, right half light blue: two flat areas a lossy encoder keeps closely.
Picture two_halves(int width, int height) {
    Picture picture(width, height);
    picture.fill({0, 0, width / 2, height}, {160, 20, 20});
    picture.fill({width / 2, 0, width - width / 2, height}, {120, 170, 230});
    return picture;
}

TEST(EncodeWebp, DecodesToThePictureItWasGiven) {
    const Picture picture = two_halves(97, 41);
    const auto webp = encode_webp(picture, 80);
    int width = 0;
    int height = 0;
    std::uint8_t* rgb = WebPDecodeRGB(webp.data(), webp.size(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, 97);
    EXPECT_EQ(height, 41);
    for (const auto& [x, y] :
         {std::pair{5, 5}, std::pair{40, 35}, std::pair{60, 5}, std::pair{90, 35}}) {
        const Rgb expected = picture.pixel(x, y);
        const std::uint8_t* got = rgb + (y * width + x) * 3;
        EXPECT_LE(std::abs(got[0] - expected.r), 8) << x << "," << y;
        EXPECT_LE(std::abs(got[1] - expected.g), 8) << x << "," << y;
        EXPECT_LE(std::abs(got[2] - expected.b), 8) << x << "," << y;
    }
    WebPFree(rgb);
}

TEST(EncodeWebp, IsLossyVp8) {
    const auto webp = encode_webp(two_halves(64, 64), 80);
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, 1);  // 1 = lossy, 2 = lossless
    EXPECT_FALSE(features.has_alpha);
}

TEST(EncodeWebp, QualityDecidesTheOutput) {
    Picture noisy(200, 120);
    unsigned seed = 7;
    for (int y = 0; y < noisy.height(); ++y) {
        for (int x = 0; x < noisy.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            noisy.set_pixel(x, y,
                            {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(x),
                             static_cast<std::uint8_t>(y)});
        }
    }
    EXPECT_LT(encode_webp(noisy, 60).size(), encode_webp(noisy, 97).size());
    EXPECT_EQ(encode_webp(noisy, 80), encode_webp(noisy, 80));
}

TEST(EncodeWebp, RefusesWhatItCannotEncode) {
    EXPECT_THROW(encode_webp(two_halves(8, 8), 101), std::runtime_error);
    EXPECT_THROW(encode_webp(two_halves(8, 8), -1), std::runtime_error);
    EXPECT_THROW(encode_webp(Picture(), 80), std::runtime_error);
    EXPECT_THROW(encode_webp(Picture(20000, 1), 80), std::runtime_error);
}

}  // namespace
}  // namespace quillmere
