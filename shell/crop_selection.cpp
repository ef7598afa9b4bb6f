#include "shell/crop_selection.h"

#include <algorithm>

namespace quillmere {

Rect rect_between(Point a, Point b) {
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    return Rect{left, top, std::max(a.x, b.x) - left, std::max(a.y, b.y) - top};
}

Point clamp_to(Point point, const Rect& bounds) {
    return Point{std::clamp(point.x, bounds.left, bounds.left + bounds.width),
                 std::clamp(point.y, bounds.top, bounds.top + bounds.height)};
}

void CropSelection::press(Point at, std::optional<Rect> bounds) {
    bounds_ = bounds;
    start_ = bounded(at);
    current_ = start_;
    has_outline_ = true;
    dragging_ = true;
}

void CropSelection::move(Point to) {
    if (dragging_) current_ = bounded(to);
}

std::optional<SelectionResult> CropSelection::release(Point at) {
    if (!dragging_) return std::nullopt;
    dragging_ = false;
    current_ = bounded(at);
    const Rect area = rect_between(start_, current_);
    const bool big_enough = area.width >= MIN_SELECTION_SIDE && area.height >= MIN_SELECTION_SIDE;
    return SelectionResult{
        big_enough ? SelectionResult::Verdict::accepted : SelectionResult::Verdict::too_small,
        area};
}

std::optional<Rect> CropSelection::outline() const {
    if (!has_outline_) return std::nullopt;
    return rect_between(start_, current_);
}

}  // namespace quillmere
