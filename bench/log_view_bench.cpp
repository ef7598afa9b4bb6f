// The run log view holding a day of lines at the shortest interval: what a line costs in
// memory, and what appending, painting a scrolled view and copying everything take. Runs on
// Qt's offscreen platform, so it needs no display.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStringList>

#include "shell/log_view.h"

namespace {

// A day at one scan every 0.2 s.
constexpr int DAY_LINES = 24 * 60 * 60 * 5;

double anonymous_bytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    while (rollup >> key) {
        if (key == "Anonymous:") {
            double kib = 0;
            rollup >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

QStringList batch(int first, int count) {
    QStringList lines;
    for (int i = first; i < first + count; ++i) {
        lines << QStringLiteral("[2027-01-01 %1:%2:%3] 画面变化小于阈值8，跳过自动上传")
                     .arg(i / 18000 % 24, 2, 10, QLatin1Char('0'))
                     .arg(i / 300 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i / 5 % 60, 2, 10, QLatin1Char('0'));
    }
    return lines;
}

// One view for all benchmarks, filled with a day of lines once, in batches of five as the
// window receives them.
quillmere::LogView& day_view() {
    static std::unique_ptr<quillmere::LogView> view = [] {
        auto made = std::make_unique<quillmere::LogView>();
        made->resize(900, 240);
        made->show();
        return made;
    }();
    return *view;
}

void BM_FillADay(benchmark::State& state) {
    for (auto _ : state) {
        quillmere::LogView& view = day_view();
        const double before = anonymous_bytes();
        for (int i = static_cast<int>(view.line_count()); i < DAY_LINES; i += 5) {
            view.append_lines(batch(i, 5));
            // The window's event loop paints between batches; without it the views' pending
            // updates would pile up.
            if (i % 250 == 0) QCoreApplication::processEvents();
        }
        state.counters["anonymous_bytes_per_line"] = (anonymous_bytes() - before) / DAY_LINES;
    }
}
BENCHMARK(BM_FillADay)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppendABatchToADay(benchmark::State& state) {
    quillmere::LogView& view = day_view();
    int next = static_cast<int>(view.line_count());
    for (auto _ : state) {
        view.append_lines(batch(next, 5));
        next += 5;
    }
}
BENCHMARK(BM_AppendABatchToADay)->Unit(benchmark::kMicrosecond);

void BM_PaintTheMiddleOfADay(benchmark::State& state) {
    quillmere::LogView& view = day_view();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintTheMiddleOfADay)->Unit(benchmark::kMicrosecond);

void BM_SelectAndCopyADay(benchmark::State& state) {
    quillmere::LogView& view = day_view();
    for (auto _ : state) {
        view.select_all();
        view.copy();
    }
}
BENCHMARK(BM_SelectAndCopyADay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
