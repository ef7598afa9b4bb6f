#include "engine/change_detector.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grey_kernels.h"
#include "tests/support/fixture_picture.h"
#include "tests/support/fixtures.h"

namespace quillmere {
namespace {

AverageHash with_bits(int count) {
    AverageHash hash;
    for (int i = 0; i < count; ++i) {
        hash.set(static_cast<std::size_t>(i) * 7 % hash.size());  // spread over the grid
    }
    return hash;
}

TEST(AverageHash, UniformPictureHasNoBitSet) {
    const Rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {120, 130, 140}, {0, 255, 0}};
    const Size sizes[] = {{1, 1}, {16, 16}, {17, 3}, {1920, 1080}, {3, 400}};
    for (const Rgb colour : colours) {
        for (const Size size : sizes) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            EXPECT_TRUE(
                average_hash(testing::uniform_picture(size.width, size.height, colour)).none());
        }
    }
}

TEST(AverageHash, MarksTheBrighterCellsRowMajor) {
    struct Case {
        const char* name;
        Size size;
        Rect bright;
        bool (*expected)(int row, int column);
    };
    const Case cases[] = {
        {"left half of a wide picture",
         {640, 100},
         {0, 0, 320, 100},
         [](int, int column) { return column < 8; }},
        {"bottom quarter of a tall picture",
         {30, 400},
         {0, 300, 30, 100},
         [](int row, int) { return row >= 12; }},
        {"top-left quadrant",
         {64, 64},
         {0, 0, 32, 32},
         [](int row, int column) { return row < 8 && column < 8; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture = testing::uniform_picture(c.size.width, c.size.height, {20, 20, 20});
        picture.fill(c.bright, {230, 230, 230});
        const AverageHash hash = average_hash(picture);
        for (int row = 0; row < HASH_SIZE; ++row) {
            for (int column = 0; column < HASH_SIZE; ++column) {
                EXPECT_EQ(hash[row * HASH_SIZE + column], c.expected(row, column))
                    << "cell " << row << "," << column;
            }
        }
    }
}

TEST(AverageHash, UsesLumaNotTheChannelSum) {
    // Pure green is far brighter than pure blue in luma although both sum to 255.
    Picture picture = testing::uniform_picture(32, 32, {0, 0, 255});
    picture.fill({0, 0, 32, 16}, {0, 255, 0});
    const AverageHash hash = average_hash(picture);
    EXPECT_TRUE(hash[0]);
    EXPECT_FALSE(hash[255]);
}

TEST(AverageHash, RejectsAnEmptyPicture) {
    EXPECT_THROW(average_hash(Picture{}), std::invalid_argument);
}

TEST(HashDistance, CountsDifferingBits) {
    EXPECT_EQ(hash_distance(with_bits(0), with_bits(0)), 0);
    EXPECT_EQ(hash_distance(with_bits(9), with_bits(0)), 9);
    EXPECT_EQ(hash_distance(with_bits(0), with_bits(9)), 9);
    EXPECT_EQ(hash_distance(with_bits(256), with_bits(0)), 256);
    EXPECT_EQ(hash_distance(with_bits(20), with_bits(12)), 8);
}

TEST(HashDistance, IdenticalPicturesAreZeroApart) {
    Picture a(120, 90);
    a.fill({10, 10, 50, 30}, {200, 30, 30});
    a.fill({70, 40, 40, 40}, {30, 200, 90});
    const Picture b = a;
    EXPECT_EQ(hash_distance(average_hash(a), average_hash(b)), 0);
    EXPECT_TRUE(average_hash(a).any());
}

TEST(IsImageChanged, ComparesWithTheBaseline) {
    struct Case {
        std::optional<AverageHash> baseline;
        int distance;
        int threshold;
        bool changed;
    };
    const Case cases[] = {
        {std::nullopt, 0, 8, true},  // no baseline: always changed, even for a blank picture
        {with_bits(0), 0, 8, false},  {with_bits(0), 8, 8, false},   {with_bits(0), 9, 8, true},
        {with_bits(0), 5, 5, false},  {with_bits(0), 6, 5, true},    {with_bits(0), 30, 30, false},
        {with_bits(0), 31, 30, true}, {with_bits(0), 256, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance) + ", threshold " +
                     std::to_string(c.threshold));
        const AverageHash fresh = with_bits(c.distance);
        EXPECT_EQ(is_image_changed(fresh, c.baseline, c.threshold), c.changed);
    }
}

TEST(HashHex, RoundTripsAndKeepsBitOrder) {
    AverageHash hash;
    hash.set(0);    // first digit's top bit
    hash.set(7);    // second digit's lowest bit
    hash.set(255);  // last digit's lowest bit
    const std::string hex = hash_to_hex(hash);
    EXPECT_EQ(hex, "81" + std::string(61, '0') + "1");
    EXPECT_EQ(hash_from_hex(hex), hash);
    EXPECT_EQ(hash_from_hex("81" + std::string(61, '0') + "1"), hash);
    const AverageHash full = with_bits(256);
    EXPECT_EQ(hash_from_hex(std::string(64, 'F')), full);
}

TEST(HashHex, RejectsMalformedText) {
    const std::string cases[] = {"", std::string(63, '0'), std::string(65, '0'),
                                 std::string(63, '0') + "g", std::string(63, '0') + " "};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(hash_from_hex(text).has_value());
    }
}

TEST(RowHash, AfterSomeRowsChangeItGivesTheWholePicturesHash) {
    // Noise puts every cell near the mean, so a level off anywhere flips a bit.
    Picture picture = testing::fixture_picture("noise_1270x760.png");
    RowHash row_hash;
    EXPECT_EQ(row_hash.update(PictureRows(picture)), average_hash(picture));
    struct Step {
        const char* what;
        std::vector<Rect> fills;
        RowSpans rows;
    };
    const int bottom = picture.height();
    for (const Step& step : {
             Step{"nothing", {}, {}},
             Step{"the top rows", {Rect{0, 0, 1270, 3}}, {{0, 3}}},
             Step{"a band in the middle", {Rect{100, 300, 500, 41}}, {{300, 341}}},
             Step{"the last row", {Rect{0, bottom - 1, 600, 1}}, {{bottom - 1, bottom}}},
             Step{"two bands",
                  {Rect{0, 10, 1270, 7}, Rect{900, 700, 300, 30}},
                  {{10, 17}, {700, 730}}},
         }) {
        SCOPED_TRACE(step.what);
        for (const Rect& fill : step.fills) {
            picture.fill(fill, Rgb{250, 250, 250});
        }
        EXPECT_EQ(row_hash.update(testing::rows_of(picture, step.rows)), average_hash(picture));
    }
    // Rows not given are taken as they were: a change there is not seen.
    const AverageHash before = average_hash(picture);
    picture.fill(Rect{0, 400, 1270, 200}, Rgb{});
    EXPECT_EQ(row_hash.update(testing::rows_of(picture, {})), before);
    EXPECT_NE(average_hash(picture), before);
}

TEST(RowHash, APictureOfAnotherSizeMustComeWhole) {
    RowHash row_hash;
    const Picture wide = testing::fixture_picture("noise_1921x17.png");
    const Picture tall = testing::fixture_picture("noise_16x999.png");
    EXPECT_THROW(row_hash.update(testing::rows_of(wide, {{0, 5}})), std::invalid_argument)
        << "no call before";
    EXPECT_EQ(row_hash.update(PictureRows(wide)), average_hash(wide));
    EXPECT_THROW(row_hash.update(testing::rows_of(tall, {{0, 5}})), std::invalid_argument);
    EXPECT_EQ(row_hash.update(PictureRows(tall)), average_hash(tall));
    EXPECT_THROW(row_hash.update(PictureRows(Picture{})), std::invalid_argument);
}

// Hashes from the reference method, written by tests/fixtures/reference_hash.py. The noise
// fixtures put every cell near the mean, so one grey level off anywhere flips a bit. Every
// kernel set this processor runs is checked, not only the one the program picks.
TEST(AverageHashFidelity, AgreesWithTheReferenceMethodBitForBit) {
    const auto records = testing::fixture_records("expected_hashes.txt");
    ASSERT_FALSE(records.empty());
    for (const GreyKernels& kernels : grey_kernels()) {
        for (const auto& record : records) {
            ASSERT_EQ(record.size(), 2u);
            SCOPED_TRACE(std::string(kernels.name) + " " + record[0]);
            const auto expected = hash_from_hex(record[1]);
            ASSERT_TRUE(expected.has_value());
            const AverageHash ours = average_hash(testing::fixture_picture(record[0]), kernels);
            EXPECT_EQ(hash_distance(ours, *expected), 0) << "ours " << hash_to_hex(ours);
        }
    }
}

}  // namespace
}  // namespace quillmere
