// Watches an unchanged X desktop with the real scan loop (grab, cut, pointer paint-over,
// hash; the first scan's upload goes to a local endpoint that accepts it) and reports the
// share of one core that this process used once the baseline was set.
// Usage: quillmere_scan_cpu [SECONDS [INTERVAL]]
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "engine/scan_loop.h"
#include "engine/upload_client.h"
#include "platform/desktop_factory.h"

namespace {

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts the run log's lines of interest and lets main wait for the first success.
struct LogCounter {
    std::mutex mutex;
    std::condition_variable changed;
    bool uploaded = false;
    std::atomic<int> skipped{0};
    std::atomic<int> other{0};

    void add(const std::string& line) {
        if (line.find("✅自动上传成功") != std::string::npos) {
            {
                std::lock_guard lock(mutex);
                uploaded = true;
            }
            changed.notify_all();
        } else if (line.find("跳过自动上传") != std::string::npos) {
            ++skipped;
        } else {
            ++other;
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const double interval = argc > 2 ? std::atof(argv[2]) : 0.2;

    httplib::Server endpoint;
    endpoint.Post(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code": 0, "url": ""})", "application/json");
    });
    const int port = endpoint.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { endpoint.listen_after_bind(); });

    auto counter = std::make_shared<LogCounter>();
    auto state = std::make_shared<quillmere::AppState>();
    state->set_log_sink([counter](std::string line) { counter->add(line); });
    std::shared_ptr<quillmere::Desktop> desktop = quillmere::make_desktop();
    const quillmere::Size size = desktop->size();
    state->crop_area.set(quillmere::Rect{0, 0, size.width, size.height});
    state->interval_var.set(interval);
    state->url_var.set("http://127.0.0.1:" + std::to_string(port) + "/upload");
    auto uploader = std::make_shared<quillmere::UploadClient>(
        *state, quillmere::UploadOptions{std::chrono::seconds(15), "/tmp", {}});
    quillmere::ScanLoop loop(state, desktop, uploader, [](quillmere::PreviewUpdate) {});

    loop.toggle_run();
    {
        std::unique_lock lock(counter->mutex);
        if (!counter->changed.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return counter->uploaded; })) {
            std::fprintf(stderr, "the first upload did not succeed\n");
            return 1;
        }
    }
    const int skipped_before = counter->skipped;
    const double cpu_before = process_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = process_cpu_seconds() - cpu_before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const int scans = counter->skipped - skipped_before;
    loop.stop();
    endpoint.stop();
    serving.join();

    std::printf(
        "desktop %dx%d, interval %.1f s, %.1f s: %d unchanged scans, "
        "CPU %.3f s = %.2f%% of one core (%.2f ms per scan)\n",
        size.width, size.height, interval, wall, scans, cpu, 100.0 * cpu / wall,
        scans > 0 ? 1000.0 * cpu / scans : 0.0);
    return counter->other > 0 ? 1 : 0;
}
