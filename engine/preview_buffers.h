#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "engine/preview.h"

namespace quillmere {

// The preview pictures handed to the UI, which shows each as it is and holds it meanwhile.
// The next picture is made in a buffer nobody else holds, from the one on show. Two buffers
// suffice unless the UI is slow to take them. Used by one thread at a time.
class PreviewBuffers {
  public:
    // A buffer neither the UI nor on_show() holds.
    std::shared_ptr<ScreenPicture> free_buffer() {
        for (const auto& buffer : buffers_) {
            if (buffer.use_count() == 1) {
                // The UI has let go of it; its reads happened before its release of the count.
                std::atomic_thread_fence(std::memory_order_acquire);
                return buffer;
            }
        }
        return buffers_.emplace_back(std::make_shared<ScreenPicture>());
    }
    // The picture on show; none before the first.
    const ScreenPicture* on_show() const { return on_show_.get(); }
    // Marks buffer, about to be handed over, as the picture on show.
    void show(std::shared_ptr<const ScreenPicture> buffer) { on_show_ = std::move(buffer); }
    // Frees the buffers not on show, for a pause that may be long.
    void release() { buffers_.clear(); }

  private:
    std::vector<std::shared_ptr<ScreenPicture>> buffers_;
    std::shared_ptr<const ScreenPicture> on_show_;
};

}  // namespace quillmere
