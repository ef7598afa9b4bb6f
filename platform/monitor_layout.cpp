#include "platform/monitor_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quillmere {

namespace {

int scaled(int layout_value, int pixels, int layout_extent) {
    if (layout_extent <= 0) {
        return layout_value;
    }
    return static_cast<int>(
        std::lround(static_cast<double>(layout_value) * pixels / layout_extent));
}

}  // namespace

std::vector<Rect> place_monitors(const std::vector<StreamGeometry>& streams) {
    std::vector<Rect> places;
    places.reserve(streams.size());
    int next_left = 0;
    for (const StreamGeometry& stream : streams) {
        Rect place{next_left, 0, stream.pixels.width, stream.pixels.height};
        if (stream.position) {
            const Size layout = stream.layout_size.value_or(stream.pixels);
            place.left = scaled(stream.position->x, stream.pixels.width, layout.width);
            place.top = scaled(stream.position->y, stream.pixels.height, layout.height);
        }
        next_left = std::max(next_left, place.left + place.width);
        places.push_back(place);
    }
    if (places.empty()) {
        return places;
    }
    int min_left = INT_MAX;
    int min_top = INT_MAX;
    for (const Rect& place : places) {
        min_left = std::min(min_left, place.left);
        min_top = std::min(min_top, place.top);
    }
    for (Rect& place : places) {
        place.left -= min_left;
        place.top -= min_top;
    }
    return places;
}

Size desktop_extent(const std::vector<Rect>& places) {
    Size extent;
    for (const Rect& place : places) {
        extent.width = std::max(extent.width, place.left + place.width);
        extent.height = std::max(extent.height, place.top + place.height);
    }
    return extent;
}

}  // namespace quillmere
