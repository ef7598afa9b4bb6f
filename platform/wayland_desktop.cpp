#include "platform/wayland_desktop.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/pipewire_capture.h"
#include "platform/screensaver_bus.h"

namespace quillmere {

namespace {

// A watch that outlives its desktop only ever says "changed".
class FrameWatch final : public ChangeWatch {
  public:
    explicit FrameWatch(std::weak_ptr<PipeWireCapture> capture) : capture_(std::move(capture)) {}

    void start(const Rect& /*box*/) override {
        const std::shared_ptr<PipeWireCapture> capture = capture_.lock();
        frames_at_start_ = capture ? std::optional(capture->frames_delivered()) : std::nullopt;
    }

    // A new frame may differ anywhere.
    std::optional<RowSpans> changed_rows() override {
        const std::shared_ptr<PipeWireCapture> capture = capture_.lock();
        if (capture && frames_at_start_ && capture->frames_delivered() == *frames_at_start_) {
            return RowSpans{};
        }
        return std::nullopt;
    }

  private:
    std::weak_ptr<PipeWireCapture> capture_;
    std::optional<std::uint64_t> frames_at_start_;
};

}  // namespace

struct WaylandDesktop::Impl {
    // The session goes after the capture: closing it ends the streams.
    std::unique_ptr<ScreenCastSession> session;
    std::shared_ptr<PipeWireCapture> capture;
    CursorMode cursor = CursorMode::hidden;
    std::string failure;
    ScreenSaverBus screen_saver;

    PipeWireCapture& running() {
        if (!capture) throw ScreenCastError(failure);
        return *capture;
    }
};

WaylandDesktop::WaylandDesktop(const std::optional<std::filesystem::path>& token_path,
                               std::chrono::milliseconds first_frame_timeout)
    : impl_(std::make_unique<Impl>()) {
    try {
        impl_->session = std::make_unique<ScreenCastSession>(token_path);
        impl_->cursor = impl_->session->cursor_mode();
        impl_->capture = std::make_shared<PipeWireCapture>(impl_->session->take_pipewire_fd(),
                                                           impl_->session->streams(), impl_->cursor,
                                                           first_frame_timeout);
    } catch (const std::exception& error) {
        impl_->capture.reset();
        impl_->session.reset();
        impl_->failure = error.what();
    }
}

WaylandDesktop::~WaylandDesktop() {
    impl_->capture.reset();
}

Size WaylandDesktop::size() {
    return impl_->running().size();
}

std::vector<MonitorPlace> WaylandDesktop::monitors() {
    return impl_->running().monitors();
}

Picture WaylandDesktop::grab(const Rect& box) {
    return impl_->running().grab(box);
}

std::optional<Point> WaylandDesktop::pointer() {
    if (!impl_->capture) return std::nullopt;
    return impl_->capture->pointer();
}

std::optional<PointerImage> WaylandDesktop::pointer_image() {
    if (!impl_->capture) return std::nullopt;
    return impl_->capture->pointer_image();
}

std::unique_ptr<ChangeWatch> WaylandDesktop::watch_changes() {
    if (!impl_->capture) return nullptr;
    return std::make_unique<FrameWatch>(impl_->capture);
}

SessionGuard* WaylandDesktop::session() {
    return &impl_->screen_saver;
}

const std::string& WaylandDesktop::failure() const {
    return impl_->failure;
}

CursorMode WaylandDesktop::cursor_mode() const {
    return impl_->cursor;
}

}  // namespace quillmere
