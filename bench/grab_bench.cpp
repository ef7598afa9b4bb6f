// Grabbing a 1920 x 1080 rectangle of the X desktop: our shared-memory path, our GetImage
// path, and Qt's QScreen::grabWindow for comparison. Run under an X server of at least that
// size (scripts/with_desktop.sh starts one).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "platform/x11_desktop.h"

namespace {

constexpr quillmere::Rect kBox{0, 0, 1920, 1080};

void grab_with(benchmark::State& state, quillmere::X11GrabPath path) {
    quillmere::X11Desktop desktop({}, path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop.grab(kBox));
    }
}

void BM_GrabSharedMemory(benchmark::State& state) {
    grab_with(state, quillmere::X11GrabPath::shared_memory);
}

void BM_GrabGetImage(benchmark::State& state) {
    grab_with(state, quillmere::X11GrabPath::get_image);
}

void BM_QtGrabWindow(benchmark::State& state) {
    QScreen* screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        QPixmap pixmap = screen->grabWindow(0, kBox.left, kBox.top, kBox.width, kBox.height);
        benchmark::DoNotOptimize(pixmap);
    }
}

// With the conversion to an image in memory, which is what our grab hands back.
void BM_QtGrabWindowToImage(benchmark::State& state) {
    QScreen* screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        QImage image = screen->grabWindow(0, kBox.left, kBox.top, kBox.width, kBox.height)
                           .toImage()
                           .convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(image);
    }
}

BENCHMARK(BM_GrabSharedMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtGrabWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtGrabWindowToImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
