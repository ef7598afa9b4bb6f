#pragma once

#include <functional>
#include <memory>

#include "engine/app_state.h"
#include "engine/picture.h"
#include "engine/screen_capture.h"
#include "engine/upload_client.h"

namespace quillmere {

// What a button press came to; the two warnings are for the shell to show as boxes.
enum class ToggleResult { started, paused, missing_url };
enum class ManualResult { done, not_running };

// Receives each captured picture, on the monitor thread; it must only post it on.
using PreviewSink = std::function<void(Picture picture)>;

// Starts and pauses the monitor thread and runs manual uploads. Everything the thread uses
// is shared with it, so a loop still in an upload outlives this object and the window.
class Monitor {
  public:
    Monitor(std::shared_ptr<AppState> state, std::shared_ptr<Desktop> desktop,
            std::shared_ptr<const UploadClient> uploader, PreviewSink preview);
    ~Monitor();

    ToggleResult toggle_run();
    ManualResult manual_upload();
    bool is_running() const;
    // For quitting: the flag off, nothing logged, nothing waited for.
    void stop();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quillmere
