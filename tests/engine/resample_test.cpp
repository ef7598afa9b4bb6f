#include "engine/resample.h"

#include <cstdint>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixture_picture.h"
#include "tests/support/fixtures.h"

namespace quillmere {
namespace {

// Values that change in both directions, so any misplaced tap shows.
Picture pattern(int width, int height) {
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.set_pixel(x, y,
                              {static_cast<std::uint8_t>((x * 37 + y * 11) % 256),
                               static_cast<std::uint8_t>((x * x + 3 * y) % 256),
                               static_cast<std::uint8_t>((y * 53) % 256)});
        }
    }
    return picture;
}

TEST(Resample, GivesExactlyTheAskedSize) {
    const Size targets[] = {{1270, 760}, {16, 16}, {1, 1}, {300, 7}, {3, 500}};
    const Picture source = pattern(97, 41);
    for (const Size target : targets) {
        SCOPED_TRACE(std::to_string(target.width) + "x" + std::to_string(target.height));
        EXPECT_EQ(resize_lanczos(source, target.width, target.height).size(), target);
    }
}

TEST(Resample, RejectsEmptySourceOrTarget) {
    EXPECT_THROW(resize_lanczos(Picture{}, 10, 10), std::invalid_argument);
    EXPECT_THROW(resize_lanczos(Picture(0, 5), 10, 10), std::invalid_argument);
    EXPECT_THROW(resize_lanczos(pattern(4, 4), 0, 10), std::invalid_argument);
    EXPECT_THROW(resize_lanczos(pattern(4, 4), 10, -1), std::invalid_argument);
}

TEST(Resample, UniformStaysUniform) {
    // Lanczos weights are negative in places; a flat field must still come out flat, with no
    // ringing and no drift from the rounding of the fixed-point weights.
    const Rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {1, 128, 254}};
    const Size shapes[][2] = {{{1920, 1080}, {1270, 760}},
                              {{5, 3}, {1270, 760}},
                              {{640, 30}, {16, 16}},
                              {{1, 1}, {7, 9}}};
    for (const Rgb colour : colours) {
        for (const auto& [from, to] : shapes) {
            SCOPED_TRACE(std::to_string(from.width) + "->" + std::to_string(to.width));
            const Picture out = resize_lanczos(
                testing::uniform_picture(from.width, from.height, colour), to.width, to.height);
            EXPECT_EQ(out, testing::uniform_picture(to.width, to.height, colour));
        }
    }
}

TEST(Resample, SameSizeIsACopy) {
    const Picture source = pattern(33, 21);
    EXPECT_EQ(resize_lanczos(source, 33, 21), source);
}

TEST(Resample, SharpEdgeIsClippedNotWrapped) {
    // A black-to-white step shrunk by 4. Lanczos under- and overshoots beside the step; those
    // sums must clip to 0 and 255, where a wrapped byte would show as a bright or dark spike.
    Picture step(64, 4);
    step.fill({32, 0, 32, 4}, {255, 255, 255});
    const Picture out = resize_lanczos(step, 16, 1);
    for (int x = 0; x < 16; ++x) {
        SCOPED_TRACE(x);
        const int level = out.pixel(x, 0).r;
        if (x <= 6) {
            EXPECT_LE(level, 2);
        } else if (x >= 9) {
            EXPECT_GE(level, 253);
        }
    }
    EXPECT_LT(out.pixel(7, 0).r, 128);
    EXPECT_GT(out.pixel(8, 0).r, 128);
}

TEST(LanczosAxis, WindowsLieInsideAndWeightsSumToOne) {
    const std::pair<int, int> pairs[] = {{1920, 1270}, {1080, 16}, {7, 1270}, {1, 1}, {3840, 16}};
    for (const auto& [in, out] : pairs) {
        SCOPED_TRACE(std::to_string(in) + "->" + std::to_string(out));
        const auto axis = lanczos_axis(in, out);
        ASSERT_EQ(axis->out_size, out);
        for (int i = 0; i < out; ++i) {
            ASSERT_GE(axis->first[i], 0);
            ASSERT_GT(axis->count[i], 0);
            ASSERT_LE(axis->count[i], axis->taps);
            ASSERT_LE(axis->first[i] + axis->count[i], in);
            long long sum = 0;
            for (int k = 0; k < axis->count[i]; ++k) {
                sum += axis->weights[static_cast<std::size_t>(i) * axis->taps + k];
            }
            EXPECT_NEAR(sum, 1 << LANCZOS_PRECISION_BITS, axis->count[i]) << "output " << i;
        }
    }
}

TEST(LanczosAxis, SplitWeightsAddUpToTheExactOnes) {
    // Shrinking far enough gives weights that fit 16 bits; less far, or enlarging, or keeping
    // the size (a weight of exactly one) needs ever larger shifts.
    const std::pair<int, int> pairs[] = {{3840, 16}, {1920, 16}, {1270, 16},  {100, 16},
                                         {7, 16},    {16, 16},   {1920, 1270}};
    for (const auto& [in, out] : pairs) {
        SCOPED_TRACE(std::to_string(in) + "->" + std::to_string(out));
        const auto axis = lanczos_axis(in, out);
        const int shift = axis->split_shift;
        ASSERT_GE(shift, 0);
        bool needs_the_shift = shift == 0;
        for (int i = 0; i < out; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * axis->short_taps;
            std::int32_t low_sum = 0;
            for (int k = 0; k < axis->short_count(i); ++k) {
                const std::int32_t high = axis->split_high[at + k];
                const std::int32_t low = axis->split_low[at + k];
                const std::int32_t exact =
                    k < axis->count[i] ? axis->weights[static_cast<std::size_t>(i) * axis->taps + k]
                                       : 0;
                ASSERT_EQ(high * (1 << shift) + low, exact) << "output " << i << ", tap " << k;
                ASSERT_GE(low, 0);
                ASSERT_LT(low, 1 << shift);
                low_sum += low;
                // One bit less of shift would not do for at least one weight.
                const std::int32_t coarser = exact >> std::max(shift - 1, 0);
                needs_the_shift |= coarser > INT16_MAX || coarser < INT16_MIN;
            }
            EXPECT_EQ(axis->split_low_sum[i], low_sum) << "output " << i;
        }
        EXPECT_TRUE(needs_the_shift) << "shift " << shift << " is larger than it need be";
    }
    EXPECT_EQ(lanczos_axis(3840, 16)->split_shift, 0);
    EXPECT_GT(lanczos_axis(1920, 16)->split_shift, 0);
}

TEST(LanczosAxis, ShrinkingWidensTheWindow) {
    // Support 3 input samples when enlarging, 3 x the reduction factor when shrinking.
    EXPECT_LE(lanczos_axis(100, 400)->count[200], 7);
    EXPECT_GE(lanczos_axis(1600, 16)->count[8], 599);
    EXPECT_LE(lanczos_axis(1600, 16)->count[8], 601);
}

TEST(LanczosAxis, IsComputedOnceAndSharedAcrossThreads) {
    std::vector<std::future<std::shared_ptr<const LanczosAxis>>> results;
    for (int t = 0; t < 8; ++t) {
        results.push_back(std::async(std::launch::async, [t] {
            for (int i = 0; i < 50; ++i) {
                lanczos_axis(500 + (i + t) % 20, 16);  // more pairs than the cache keeps
            }
            return lanczos_axis(1234, 567);
        }));
    }
    const auto first = lanczos_axis(1234, 567);
    for (auto& result : results) {
        const auto axis = result.get();
        EXPECT_EQ(axis->weights, first->weights);
    }
    EXPECT_EQ(lanczos_axis(1234, 567), lanczos_axis(1234, 567));
}

// Pillow's LANCZOS output for the fixtures, written by tests/fixtures/reference_hash.py.
TEST(ResampleFidelity, MatchesTheReferenceScaler) {
    const auto records = testing::fixture_records("reference_resizes.txt");
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        ASSERT_EQ(record.size(), 4u);
        SCOPED_TRACE(record[3]);
        const Picture source = testing::fixture_picture(record[0]);
        const Picture expected = testing::fixture_picture(record[3]);
        const Picture ours = resize_lanczos(source, std::stoi(record[1]), std::stoi(record[2]));
        ASSERT_EQ(ours.size(), expected.size());
        int worst = 0;
        long long total = 0;
        const std::size_t bytes = ours.stride() * ours.height();
        for (std::size_t i = 0; i < bytes; ++i) {
            const int d = std::abs(ours.data()[i] - expected.data()[i]);
            worst = std::max(worst, d);
            total += d;
        }
        const double mean = static_cast<double>(total) / bytes;
        EXPECT_LE(worst, 2);
        EXPECT_LT(mean, 0.05);
        RecordProperty(record[3] + "_max", worst);
        RecordProperty(record[3] + "_mean", std::to_string(mean));
    }
}

}  // namespace
}  // namespace quillmere
