#pragma once

#include <optional>

#include "engine/picture.h"

namespace quillmere {

// The smallest accepted side of a selection, in whole-desktop pixels.
inline constexpr int MIN_SELECTION_SIDE = 10;

// The box spanned by two corners, whichever way the drag went.
Rect rect_between(Point a, Point b);

// What a release of the button came to.
struct SelectionResult {
    enum class Verdict { accepted, too_small };
    Verdict verdict;
    Rect area;
};

// The drag on the overlay, apart from any window: press starts an outline, moves stretch it,
// the release judges it. A rejected outline stays until the next press replaces it.
class CropSelection {
  public:
    void press(Point at);
    // Ignored unless the button is held.
    void move(Point to);
    // None when no press came before it.
    std::optional<SelectionResult> release(Point at);

    // The outline to draw, if any.
    std::optional<Rect> outline() const;
    bool dragging() const { return dragging_; }

  private:
    Point start_;
    Point current_;
    bool has_outline_ = false;
    bool dragging_ = false;
};

}  // namespace quillmere
