#include "engine/preview_feed.h"

#include <utility>

namespace quillmere {

bool PreviewFeed::set_box(Size bounds, bool visible) {
    const std::uint64_t word = PreviewBox{bounds, visible}.pack();
    return box_.exchange(word) != word && visible;
}

std::optional<Size> PreviewFeed::bounds(bool even_if_hidden) const {
    const PreviewBox box = PreviewBox::unpack(box_.load(std::memory_order_relaxed));
    if (!sink_ || box.bounds.width <= 0 || box.bounds.height <= 0 ||
        (!box.visible && !even_if_hidden)) {
        return std::nullopt;
    }
    return box.bounds;
}

int PreviewFeed::context_rows(Size capture) const {
    const std::optional<Size> box = bounds(false);
    return box ? PreviewMaker::context_rows(capture, *box) : 0;
}

void PreviewFeed::update(Capture newest, bool even_if_hidden, const GrabAnew& grab_anew) {
    const std::optional<Size> box = bounds(even_if_hidden);
    if (!box || shown_ == PreviewShown{newest.number, *box}) {
        return;
    }
    auto [buffer, differs] = buffers_.free_buffer();
    const ScreenPicture* on_show = buffers_.on_show();
    std::optional<RowSpans> changed;
    if (newest.rows->whole() ||
        (!newest.rows->empty() && shown_ == PreviewShown{newest.number - 1, *box})) {
        changed = maker_.update(*newest.rows, *box, on_show, *buffer, differs);
    }
    if (!changed) {
        // A grab now may see a changed screen, so it is a new capture. After a failed one
        // there is nothing to show, and the next scan grabs.
        const std::optional<Capture> grabbed = grab_anew();
        if (!grabbed) {
            return;
        }
        newest = *grabbed;
        changed = maker_.update(*newest.rows, *box, on_show, *buffer, differs);
    }
    // The UI keeps showing the last picture; one just like it would only be drawn again.
    if (changed && !changed->empty()) {
        PreviewUpdate update{std::move(buffer), on_show, std::move(*changed)};
        buffers_.show(update);
        sink_(std::move(update));
    }
    shown_ = PreviewShown{newest.number, *box};
}

void PreviewFeed::release() {
    buffers_.release();
}

}  // namespace quillmere
