#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace quillmere {

// Rows [top, bottom) of a picture.
struct RowSpan {
    int top = 0;
    int bottom = 0;
    friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

// A set of a picture's rows, as sorted spans that neither overlap nor touch.
class RowSpans {
  public:
    RowSpans() = default;
    RowSpans(std::initializer_list<RowSpan> spans) {
        for (const RowSpan& span : spans) {
            add(span.top, span.bottom);
        }
    }

    // Adds rows [top, bottom); nothing when that is empty.
    void add(int top, int bottom) {
        if (top >= bottom) {
            return;
        }
        // The spans that overlap or touch the new one are merged into it.
        auto first =
            std::lower_bound(spans_.begin(), spans_.end(), top,
                             [](const RowSpan& span, int row) { return span.bottom < row; });
        auto last = first;
        while (last != spans_.end() && last->top <= bottom) {
            top = std::min(top, last->top);
            bottom = std::max(bottom, last->bottom);
            ++last;
        }
        first = spans_.erase(first, last);
        spans_.insert(first, RowSpan{top, bottom});
    }

    bool empty() const { return spans_.empty(); }
    const std::vector<RowSpan>& spans() const { return spans_; }
    auto begin() const { return spans_.begin(); }
    auto end() const { return spans_.end(); }

    // Whether any of rows [top, bottom) is in the set.
    bool touches(int top, int bottom) const {
        return top < bottom && std::any_of(spans_.begin(), spans_.end(), [&](const RowSpan& span) {
                   return span.top < bottom && top < span.bottom;
               });
    }

    // Whether all of rows [top, bottom) are in the set.
    bool holds(int top, int bottom) const {
        return top >= bottom || std::any_of(spans_.begin(), spans_.end(), [&](const RowSpan& span) {
                   return span.top <= top && bottom <= span.bottom;
               });
    }

    friend bool operator==(const RowSpans&, const RowSpans&) = default;

  private:
    std::vector<RowSpan> spans_;
};

}  // namespace quillmere
