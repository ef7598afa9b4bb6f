#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/desktop.h"
#include "platform/screencast_portal.h"

namespace quillmere {

// The video streams of the shared monitors, read on PipeWire's own loop thread. Each stream
// keeps its newest frame (the buffer itself, not a copy) until a newer one arrives, so a grab
// converts straight from the frame the compositor wrote. Safe to use from several threads.
class PipeWireCapture {
  public:
    // Takes remote_fd (from the portal) and connects to each stream. Unless the pointer is
    // hidden, its position is read from the frames' cursor data where the compositor sends it;
    // with metadata cursors, its picture too.
    // Throws ScreenCastError when PipeWire cannot be reached.
    PipeWireCapture(OwnedFd remote_fd, const std::vector<PortalStream>& streams,
                    CursorMode cursor_mode, std::chrono::milliseconds first_frame_timeout);
    ~PipeWireCapture();
    PipeWireCapture(const PipeWireCapture&) = delete;
    PipeWireCapture& operator=(const PipeWireCapture&) = delete;

    // The whole-desktop picture's size; waits for every stream's first frame. Throws
    // ScreenCastError when a stream has ended or sent nothing in time.
    Size size();
    // Each stream's monitor: its place in the picture and its position in the compositor's
    // layout where the portal gives it. Waits and throws as size() does.
    std::vector<MonitorPlace> monitors();
    // The box of the whole-desktop picture from the newest frames; black outside them.
    Picture grab(const Rect& box);
    // The pointer in whole-desktop pixels, when the frames show it and say where it is.
    std::optional<Point> pointer();
    // The pointer's picture placed in whole-desktop pixels, when the frames leave it out and
    // their cursor data carry it.
    std::optional<PointerImage> pointer_image();
    // How many frames the streams have delivered so far. A compositor sends a frame only when
    // its output changed, so an unchanged count means unchanged pixels.
    std::uint64_t frames_delivered();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
