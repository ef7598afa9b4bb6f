#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/desktop.h"
#include "platform/screencast_portal.h"

namespace quillmere {

// The desktop of a Wayland session, shared by the user through the screen-cast portal and
// read from PipeWire. Whole-desktop coordinates are the monitors' pixels as the streams carry
// them. Safe to use from several threads.
class WaylandDesktop final : public Desktop {
  public:
    // Asks the portal for every monitor, blocking while the user answers its dialog; the
    // consent is restored from and saved to token_path. Never throws: when sharing cannot
    // start, every call below throws ScreenCastError saying why.
    explicit WaylandDesktop(
        const std::optional<std::filesystem::path>& token_path,
        std::chrono::milliseconds first_frame_timeout = std::chrono::seconds(5));
    ~WaylandDesktop() override;
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    Size size() override;
    // One monitor per shared stream, placed as the stream's pixels lie in the picture.
    std::vector<MonitorPlace> monitors() override;
    Picture grab(const Rect& box) override;
    // None when the pointer is not in the picture (hidden, or sent beside it as metadata), so
    // nothing needs painting over; with an embedded pointer, where the compositor says it is.
    std::optional<Point> pointer() override;
    // With metadata cursors, the pointer's picture from the streams' cursor data.
    std::optional<PointerImage> pointer_image() override;
    // The session's screen saver or locker, as org.freedesktop.ScreenSaver offers it on the
    // session bus.
    SessionGuard* session() override;
    // Counts the streams' frames: none since the watch started means nothing was drawn.
    std::unique_ptr<ChangeWatch> watch_changes() override;

    // Why sharing did not start; empty while it runs.
    const std::string& failure() const;
    CursorMode cursor_mode() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
