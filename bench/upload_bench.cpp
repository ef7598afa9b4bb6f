// Upload preparation: the Lanczos resize to the upload size and the WebP encoding, on a
// full-HD slide. The file size is reported as the counter webp_bytes.
#include <benchmark/benchmark.h>

#include "engine/app_state.h"
#include "engine/resample.h"
#include "engine/webp_encoder.h"
#include "shell/qimage_conversion.h"

namespace quillmere {
namespace {

constexpr int UPLOAD_QUALITY = 80;

const Picture& slide() {
    static const Picture picture = load_picture(QUILLMERE_BENCH_SLIDE);
    return picture;
}

void prepare_upload(benchmark::State& state) {
    const Picture& source = slide();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Picture resized = resize_lanczos(source, UPLOAD_SIZE.width, UPLOAD_SIZE.height);
        const auto webp = encode_webp(resized, UPLOAD_QUALITY);
        bytes = webp.size();
        benchmark::DoNotOptimize(webp.data());
    }
    state.counters["webp_bytes"] = static_cast<double>(bytes);
}

void encode_only(benchmark::State& state) {
    const Picture resized = resize_lanczos(slide(), UPLOAD_SIZE.width, UPLOAD_SIZE.height);
    for (auto _ : state) {
        const auto webp = encode_webp(resized, UPLOAD_QUALITY);
        benchmark::DoNotOptimize(webp.data());
    }
}

BENCHMARK(prepare_upload)
    ->Name("prepare_upload_1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(encode_only)->Name("encode_webp_1270x760")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
