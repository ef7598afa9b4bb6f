#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "engine/preview.h"

namespace quillmere {

// The preview pictures handed to the UI, which shows each as it is and holds it meanwhile.
// The next picture is made in a buffer nobody else holds, from the one on show. Two buffers
// suffice unless the UI is slow to take them; those made meanwhile go again once free. The
// one shown before the picture on show differs from it only in the rows that changed, and
// only those need copying. Used by one thread at a time.
class PreviewBuffers {
  public:
    struct Free {
        std::shared_ptr<ScreenPicture> buffer;
        // The rows in which the buffer differs from on_show(); none when they may be any.
        std::optional<RowSpans> differs;
    };

    // A buffer neither the UI nor on_show() holds, to be written.
    Free free_buffer() {
        const auto is_free = [](const std::shared_ptr<ScreenPicture>& buffer) {
            return buffer.use_count() == 1;
        };
        const auto found = std::find_if(buffers_.begin(), buffers_.end(), is_free);
        if (found == buffers_.end()) {
            return {buffers_.emplace_back(std::make_shared<ScreenPicture>()), std::nullopt};
        }
        // The UI has let go of it; its reads happened before its release of the count.
        std::atomic_thread_fence(std::memory_order_acquire);
        Free free{*found, std::nullopt};
        if (shown_before_.lock() == free.buffer) {
            free.differs = changed_;
            shown_before_.reset();
        }
        // Buffers made while the UI was slow to take one go once free again.
        for (auto it = buffers_.begin(); it != buffers_.end() && buffers_.size() > KEPT;) {
            it = is_free(*it) ? buffers_.erase(it) : std::next(it);
        }
        return free;
    }
    // The picture on show; none before the first.
    const ScreenPicture* on_show() const { return on_show_.get(); }
    // Marks update's picture, one of the buffers, as the picture on show.
    void show(const PreviewUpdate& update) {
        shown_before_.reset();
        if (update.follows == on_show_.get()) {
            shown_before_ = on_show_;
        }
        changed_ = update.changed;
        on_show_ = update.picture;
    }
    // Frees the buffers not on show, for a pause that may be long.
    void release() {
        buffers_.clear();
        shown_before_.reset();
    }

  private:
    static constexpr std::size_t KEPT = 2;

    std::vector<std::shared_ptr<ScreenPicture>> buffers_;
    std::shared_ptr<const ScreenPicture> on_show_;
    // The picture shown before on_show_ while no one has written to it since, and the rows
    // in which the two differ. Weak, so that a freed picture's address is not taken for it.
    std::weak_ptr<const ScreenPicture> shown_before_;
    RowSpans changed_;
};

}  // namespace quillmere
