#include "engine/window_stack.h"

#include <cstddef>
#include <optional>

namespace quillmere {

namespace {

long long area_of(const Rect& box) {
    return static_cast<long long>(box.width) * box.height;
}

std::optional<std::size_t> holder_of(const Rect& frame, const std::vector<Rect>& stack) {
    std::optional<std::size_t> best;
    long long best_shared = 0;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const long long shared = area_of(overlap(frame, stack[i]));
        if (shared > best_shared && shared * 10 >= area_of(frame) * 9 &&
            shared * 10 >= area_of(stack[i]) * 9) {
            best = i;
            best_shared = shared;
        }
    }
    return best;
}

}  // namespace

std::vector<Rect> uncovered_parts(const std::vector<Rect>& frames, const std::vector<Rect>& stack) {
    std::vector<Rect> parts;
    for (const Rect& frame : frames) {
        std::vector<Rect> free{frame};
        const std::optional<std::size_t> holder = holder_of(frame, stack);
        for (std::size_t above = holder ? *holder + 1 : stack.size(); above < stack.size();
             ++above) {
            std::vector<Rect> cut;
            for (const Rect& part : free) {
                const std::vector<Rect> left = subtract(part, stack[above]);
                cut.insert(cut.end(), left.begin(), left.end());
            }
            free = std::move(cut);
        }
        parts.insert(parts.end(), free.begin(), free.end());
    }
    return parts;
}

}  // namespace quillmere
