#pragma once

#include <optional>

#include "engine/picture.h"

namespace quillmere {

// The smallest accepted side of a selection, in whole-desktop pixels.
inline constexpr int MIN_SELECTION_SIDE = 10;

// The box spanned by two corners, whichever way the drag went.
Rect rect_between(Point a, Point b);

// The point moved into bounds, its right and bottom edges included (a corner may lie there).
Point clamp_to(Point point, const Rect& bounds);

// What a release of the button came to.
struct SelectionResult {
    enum class Verdict { accepted, too_small };
    Verdict verdict;
    Rect area;
};

// The drag on the overlay, apart from any window: press starts an outline, moves stretch it,
// the release judges it. A rejected outline stays until the next press replaces it. A drag
// given bounds (the monitor where it started) stays inside them.
class CropSelection {
  public:
    void press(Point at, std::optional<Rect> bounds = std::nullopt);
    // Ignored unless the button is held.
    void move(Point to);
    // None when no press came before it.
    std::optional<SelectionResult> release(Point at);

    // The outline to draw, if any.
    std::optional<Rect> outline() const;
    bool dragging() const { return dragging_; }

  private:
    Point bounded(Point point) const { return bounds_ ? clamp_to(point, *bounds_) : point; }

    std::optional<Rect> bounds_;
    Point start_;
    Point current_;
    bool has_outline_ = false;
    bool dragging_ = false;
};

}  // namespace quillmere
