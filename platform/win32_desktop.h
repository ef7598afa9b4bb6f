#pragma once

#include <optional>
#include <vector>

#include "engine/desktop.h"
#include "platform/win32_session.h"

namespace quillmere {

// The virtual screen of Windows (all monitors), read with GDI. Whole-desktop coordinates
// start at the virtual screen's top-left corner, which lies left of or above the primary
// monitor's origin when a monitor is placed there. Safe to use from several threads: each
// call takes its own device contexts.
class Win32Desktop final : public Desktop {
  public:
    Size size() override;
    Picture grab(const Rect& box) override;
    // None: BitBlt never holds the pointer, so there is nothing to paint over.
    std::optional<Point> pointer() override;
    // The pointer as Windows draws it, for drawing it in.
    std::optional<PointerImage> pointer_image() override;
    // This user session: kept awake with SetThreadExecutionState, locked or blanked as the
    // input desktop and the screen saver tell.
    SessionGuard* session() override;
    // Each monitor's physical pixels, from EnumDisplayMonitors.
    std::vector<MonitorPlace> monitors() override;
    // Cuts each frame by the visible top-level windows above the one that holds it.
    std::vector<Rect> uncovered(const std::vector<Rect>& frames) override;

  private:
    Win32Session session_;
};

}  // namespace quillmere
