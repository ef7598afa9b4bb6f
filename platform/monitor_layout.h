#pragma once

#include <optional>
#include <vector>

#include "engine/desktop.h"

namespace quillmere {

// A shared monitor as its stream shows it: the picture's size in pixels and, where the portal
// says, its place and size in the compositor's layout (which may count in scaled units).
struct StreamGeometry {
    Size pixels;
    std::optional<Point> position;
    std::optional<Size> layout_size;
};

// Where each monitor's picture lies in the whole-desktop picture, in the order given. Layout
// positions are turned into pixels with the monitor's own scale (pixels / layout size); a
// monitor without a position goes right of the ones before it. The result starts at (0, 0).
std::vector<Rect> place_monitors(const std::vector<StreamGeometry>& streams);

// The smallest size holding every rectangle of places, from (0, 0).
Size desktop_extent(const std::vector<Rect>& places);

}  // namespace quillmere
