#include "platform/virtual_screen.h"

#include <algorithm>
#include <climits>

namespace quillmere {

Rect virtual_screen_of(const std::vector<WindowsMonitor>& monitors) {
    if (monitors.empty()) {
        return Rect{};
    }
    // Wide sums: a bound near the integer limits must not wrap.
    long long left = LLONG_MAX, top = LLONG_MAX, right = LLONG_MIN, bottom = LLONG_MIN;
    for (const WindowsMonitor& monitor : monitors) {
        const Rect& b = monitor.bounds;
        left = std::min<long long>(left, b.left);
        top = std::min<long long>(top, b.top);
        right = std::max(right, static_cast<long long>(b.left) + b.width);
        bottom = std::max(bottom, static_cast<long long>(b.top) + b.height);
    }
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
}

std::vector<MonitorPlace> places_on_virtual_screen(const std::vector<WindowsMonitor>& monitors,
                                                   const Rect& virtual_screen) {
    std::vector<MonitorPlace> places;
    places.reserve(monitors.size());
    for (const WindowsMonitor& monitor : monitors) {
        const Rect& b = monitor.bounds;
        places.push_back(MonitorPlace{
            monitor.device_name,
            Rect{b.left - virtual_screen.left, b.top - virtual_screen.top, b.width, b.height},
            Point{b.left, b.top}, monitor.primary});
    }
    std::stable_partition(places.begin(), places.end(),
                          [](const MonitorPlace& place) { return place.primary; });
    return places;
}

}  // namespace quillmere
