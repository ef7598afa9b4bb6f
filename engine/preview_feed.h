#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/picture.h"
#include "engine/picture_rows.h"
#include "engine/preview.h"
#include "engine/preview_box.h"
#include "engine/preview_buffers.h"

namespace quillmere {

// Receives preview pictures, already scaled to the preview box, on the scan thread; it
// must only post them on. The loop writes its next picture into the same buffer only when
// nobody else holds it any more, so a receiver may keep a picture for as long as it shows it.
using PreviewSink = std::function<void(PreviewUpdate update)>;

// The scan loop's captures as the preview gets them: scaled to the box the window publishes,
// made only while it can be seen, and handed over only when they look different from the
// picture on show. Used by the scan thread, but for set_box.
class PreviewFeed {
  public:
    // A capture's new rows and its number: the loop counts captures, whole or in part, so
    // that a reused picture is known to be the one already previewed, and a partly new one
    // to follow the one before.
    struct Capture {
        const PictureRows* rows;
        std::uint64_t number;
    };
    // Grabs the area whole anew as a new capture; none when the grab fails.
    using GrabAnew = std::function<std::optional<Capture>()>;

    explicit PreviewFeed(PreviewSink sink) : sink_(std::move(sink)) {}

    // Any thread; the feed reads it lock-free. True when the preview came into view or
    // changed size, so that the newest capture is due at once.
    bool set_box(Size bounds, bool visible);
    // The rows around each changed one that a preview made from the changed rows of a
    // capture of this size reads; 0 while the preview cannot be seen.
    int context_rows(Size capture) const;
    // Hands newest to the preview when it is due (even_if_hidden: also while hidden) and
    // looks different. A preview that cannot follow from its new rows needs the whole area,
    // which grab_anew gives.
    void update(Capture newest, bool even_if_hidden, const GrabAnew& grab_anew);
    // Frees the buffers, for a pause that may be long.
    void release();

  private:
    // The box's size while the preview can be seen, or even_if_hidden.
    std::optional<Size> bounds(bool even_if_hidden) const;

    PreviewSink sink_;
    std::atomic<std::uint64_t> box_{0};
    std::optional<PreviewShown> shown_;
    PreviewMaker maker_;
    PreviewBuffers buffers_;
};

}  // namespace quillmere
