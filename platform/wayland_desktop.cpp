#include "platform/wayland_desktop.h"

#include <exception>
#include <utility>

#include "platform/pipewire_capture.h"

namespace quillmere {

struct WaylandDesktop::Impl {
    // The session goes after the capture: closing it ends the streams.
    std::unique_ptr<ScreenCastSession> session;
    std::unique_ptr<PipeWireCapture> capture;
    CursorMode cursor = CursorMode::hidden;
    std::string failure;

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
        impl_->capture = std::make_unique<PipeWireCapture>(
            impl_->session->take_pipewire_fd(), impl_->session->streams(),
            impl_->cursor == CursorMode::embedded, first_frame_timeout);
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

Picture WaylandDesktop::grab(const Rect& box) {
    return impl_->running().grab(box);
}

std::optional<Point> WaylandDesktop::pointer() {
    if (!impl_->capture) return std::nullopt;
    return impl_->capture->pointer();
}

bool WaylandDesktop::unchanged_since_last_grab() {
    return impl_->capture && impl_->capture->unchanged_since_last_grab();
}

const std::string& WaylandDesktop::failure() const {
    return impl_->failure;
}

CursorMode WaylandDesktop::cursor_mode() const {
    return impl_->cursor;
}

}  // namespace quillmere
