#include "shell/screen_pairing.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace quillmere {

namespace {

using Pairs = std::vector<std::optional<std::size_t>>;

// Pairs each unpaired screen with the first unpaired monitor that matches it.
template <typename Matches>
void pair_where(Pairs& pairs, std::vector<bool>& taken, const std::vector<ScreenFacts>& screens,
                const std::vector<MonitorPlace>& monitors, Matches matches) {
    for (std::size_t s = 0; s < screens.size(); ++s) {
        if (pairs[s]) continue;
        for (std::size_t m = 0; m < monitors.size(); ++m) {
            if (!taken[m] && matches(screens[s], monitors[m])) {
                pairs[s] = m;
                taken[m] = true;
                break;
            }
        }
    }
}

template <typename Key>
std::vector<std::size_t> reading_order(std::size_t count, Key key) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

bool same_corner(const ScreenFacts& s, const MonitorPlace& m) {
    return m.layout_origin && *m.layout_origin == Point{s.geometry.left(), s.geometry.top()};
}

// Qt rounds a screen's size in units, so its size in pixels is known to within the ratio.
bool same_size(const ScreenFacts& s, const MonitorPlace& m) {
    const auto near = [&](int units, int pixels) {
        return std::abs(units * s.ratio - pixels) <= std::max(1.0, s.ratio);
    };
    return near(s.geometry.width(), m.area.width) && near(s.geometry.height(), m.area.height);
}

}  // namespace

Pairs pair_screens(const std::vector<ScreenFacts>& screens,
                   const std::vector<MonitorPlace>& monitors) {
    Pairs pairs(screens.size());
    std::vector<bool> taken(monitors.size(), false);
    pair_where(pairs, taken, screens, monitors, [](const ScreenFacts& s, const MonitorPlace& m) {
        return !s.name.isEmpty() && s.name.toStdString() == m.name;
    });
    pair_where(pairs, taken, screens, monitors, [](const ScreenFacts& s, const MonitorPlace& m) {
        return same_corner(s, m) && same_size(s, m);
    });
    pair_where(pairs, taken, screens, monitors, same_size);
    pair_where(pairs, taken, screens, monitors, same_corner);
    const auto screen_order = reading_order(screens.size(), [&](std::size_t i) {
        return std::make_tuple(screens[i].geometry.top(), screens[i].geometry.left());
    });
    const auto monitor_order = reading_order(monitors.size(), [&](std::size_t i) {
        return std::make_tuple(monitors[i].area.top, monitors[i].area.left);
    });
    auto next_monitor = monitor_order.begin();
    for (const std::size_t s : screen_order) {
        if (pairs[s]) continue;
        while (next_monitor != monitor_order.end() && taken[*next_monitor]) ++next_monitor;
        if (next_monitor == monitor_order.end()) break;
        pairs[s] = *next_monitor;
        taken[*next_monitor] = true;
    }
    return pairs;
}

double pixels_per_unit(int extent, int widget_extent, double device_ratio) {
    if (widget_extent <= 0) return device_ratio;
    // Qt rounds a size of extent / ratio units to whole units: up to half a unit either way.
    if (std::abs(widget_extent * device_ratio - extent) <= device_ratio / 2 + 1e-9) {
        return device_ratio;
    }
    return static_cast<double>(extent) / widget_extent;
}

Point to_monitor_pixels(QPointF widget_pos, const Rect& monitor, QPointF scale) {
    return Point{monitor.left + static_cast<int>(std::lround(widget_pos.x() * scale.x())),
                 monitor.top + static_cast<int>(std::lround(widget_pos.y() * scale.y()))};
}

}  // namespace quillmere
