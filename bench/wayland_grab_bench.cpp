// The CPU a 1920 x 1080 grab costs on the Wayland path (portal and PipeWire, the stream
// running) against the X11 shared-memory grab, on the same machine; prints the ratio.
// CPU time is the whole process's, so the PipeWire thread counts too. Run through
// bench/wayland_grab_cpu.sh, which starts both desktops.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/restore_token.h"
#include "platform/wayland_desktop.h"
#include "platform/x11_desktop.h"

namespace {

constexpr quillmere::Rect kBox{0, 0, 1920, 1080};

// Both connected before the benchmarks run, so that neither pays for starting up.
std::unique_ptr<quillmere::X11Desktop> x11;
std::unique_ptr<quillmere::WaylandDesktop> wayland;

void BM_GrabX11SharedMemory(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(x11->grab(kBox));
    }
}

void BM_GrabWaylandPortal(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(wayland->grab(kBox));
    }
}

BENCHMARK(BM_GrabX11SharedMemory)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GrabWaylandPortal)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Prints as usual and keeps each benchmark's CPU time per grab (the median where there are
// repetitions, else the last run).
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            if (!aggregate && medians_.count(run.run_name.function_name) != 0) continue;
            cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (aggregate) medians_[run.run_name.function_name] = true;
        }
    }
    double cpu(const std::string& name) const {
        const auto found = cpu_.find(name);
        return found != cpu_.end() ? found->second : 0.0;
    }

  private:
    std::map<std::string, double> cpu_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    x11 = std::make_unique<quillmere::X11Desktop>(std::string{},
                                                  quillmere::X11GrabPath::shared_memory);
    x11->grab(kBox);
    wayland = std::make_unique<quillmere::WaylandDesktop>(std::nullopt);
    if (!wayland->failure().empty()) {
        std::fprintf(stderr, "no Wayland stream: %s\n", wayland->failure().c_str());
        return 1;
    }
    const quillmere::Size size = wayland->size();
    if (size.width < kBox.width || size.height < kBox.height) {
        std::fprintf(stderr, "the Wayland output is %dx%d, smaller than the grab\n", size.width,
                     size.height);
        return 1;
    }
    wayland->grab(kBox);  // waits for the first frame
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double x11_cpu = reporter.cpu("BM_GrabX11SharedMemory");
    const double portal = reporter.cpu("BM_GrabWaylandPortal");
    if (x11_cpu > 0) {
        std::printf(
            "CPU per 1920 x 1080 grab: Wayland %.3f ms, X11 shared memory %.3f ms, "
            "ratio Wayland / X11 = %.2f\n",
            portal, x11_cpu, portal / x11_cpu);
    }
    wayland.reset();
    x11.reset();
    return 0;
}
