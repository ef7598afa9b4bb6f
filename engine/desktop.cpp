#include "engine/desktop.h"

#include <algorithm>

namespace quillmere {

std::optional<Point> ChangeWatch::pointer(Desktop& desktop) {
    return desktop.pointer();
}

std::optional<PointerImage> ChangeWatch::pointer_image(Desktop& desktop) {
    return desktop.pointer_image();
}

bool lies_off_every_monitor(const Rect& area, const std::vector<MonitorPlace>& monitors) {
    return std::none_of(monitors.begin(), monitors.end(), [&](const MonitorPlace& monitor) {
        const Rect shared = overlap(area, monitor.area);
        return shared.width > 0 && shared.height > 0;
    });
}

std::vector<MonitorPlace> Desktop::monitors() {
    const Size whole = size();
    return {MonitorPlace{{}, Rect{0, 0, whole.width, whole.height}, Point{0, 0}, true}};
}

}  // namespace quillmere
