#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QString>

#include "engine/desktop.h"
#include "engine/picture.h"

namespace quillmere {

// What the pairing needs to know of a Qt screen.
struct ScreenFacts {
    QString name;
    // In Qt's device-independent units. Qt keeps each screen's top-left corner where the
    // windowing system has it and scales only its size.
    QRect geometry;
    // Device pixels per unit.
    double ratio = 1.0;
};

// For each screen, the index of its monitor in monitors, or none; no monitor is given twice.
// A screen takes the monitor of its name first; then the one of its size in pixels whose
// layout origin is its top-left corner; then one of its size alone (a portal may not say
// where a stream's output is); then the one at its corner alone. The screens and monitors
// left go together in reading order (top to bottom, then left to right), which every
// desktop's placement keeps.
std::vector<std::optional<std::size_t>> pair_screens(const std::vector<ScreenFacts>& screens,
                                                     const std::vector<MonitorPlace>& monitors);

// Device pixels per device-independent unit along one side of a window that shows extent
// monitor pixels over widget_extent units: the window's own ratio when the two agree up to
// Qt's rounding of a fractional size to whole units, the plain quotient otherwise (a monitor
// whose pixels Qt counts differently).
double pixels_per_unit(int extent, int widget_extent, double device_ratio);

// The desktop pixel at a position in a window over monitor, scale being pixels_per_unit
// each way; not clamped.
Point to_monitor_pixels(QPointF widget_pos, const Rect& monitor, QPointF scale);

}  // namespace quillmere
