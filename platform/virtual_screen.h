#pragma once

#include <string>
#include <vector>

#include "engine/desktop.h"

namespace quillmere {

// A monitor as Windows reports it to a process aware of each monitor's DPI: its bounds in
// physical pixels of the virtual screen, whose origin is the primary monitor's top-left
// corner, so that a monitor left of or above it has negative coordinates.
struct WindowsMonitor {
    std::string device_name;
    Rect bounds;
    bool primary = false;
};

// The smallest rectangle holding every monitor, in virtual-screen coordinates; what the
// system's SM_*VIRTUALSCREEN metrics say.
Rect virtual_screen_of(const std::vector<WindowsMonitor>& monitors);

// The monitors in whole-desktop pixels, whose origin is virtual_screen's top-left corner;
// primary first, the rest in the order given. Each keeps its virtual-screen origin as its
// layout origin, which is where Qt puts its screens too.
std::vector<MonitorPlace> places_on_virtual_screen(const std::vector<WindowsMonitor>& monitors,
                                                   const Rect& virtual_screen);

}  // namespace quillmere
