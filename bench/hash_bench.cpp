// Change detector and resampler timings. bench/compare.sh runs these next to the same work
// done by the reference imaging library and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/change_detector.h"
#include "engine/picture.h"
#include "engine/resample.h"

namespace {

using quillmere::Picture;

// The same picture compare.sh hands the reference: byte (x * 7 + y * 13 + channel * 101) % 256.
Picture test_picture(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                rgb[i++] = static_cast<std::uint8_t>((x * 7 + y * 13 + c * 101) % 256);
            }
        }
    }
    return Picture(width, height, rgb);
}

void average_hash(benchmark::State& state) {
    const Picture picture(
        test_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmere::average_hash(picture));
    }
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}

void resize_lanczos(benchmark::State& state) {
    const Picture picture =
        test_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int width = static_cast<int>(state.range(2));
    const int height = static_cast<int>(state.range(3));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmere::resize_lanczos(picture, width, height));
    }
}

}  // namespace

BENCHMARK(average_hash)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(resize_lanczos)->Args({1920, 1080, 1270, 760})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
