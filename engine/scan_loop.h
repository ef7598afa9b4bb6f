#pragma once

#include <functional>
#include <memory>

#include "engine/app_state.h"
#include "engine/picture.h"
#include "engine/preview_feed.h"
#include "engine/screen_capture.h"
#include "engine/settle.h"
#include "engine/upload_client.h"

namespace quillmere {

// What a button press came to; the two warnings are for the shell to show as boxes.
enum class ToggleResult { started, paused, missing_url };
enum class ManualResult { done, not_running };

// Whether monitoring is on, the scan thread that runs while it is, and manual uploads.
// Everything the thread uses is shared with it, so a loop still in an upload outlives this
// object and the window.
class ScanLoop {
  public:
    ScanLoop(std::shared_ptr<AppState> state, std::shared_ptr<Desktop> desktop,
             std::shared_ptr<const UploadClient> uploader, PreviewSink preview,
             SettleTiming settle_timing = {});
    ~ScanLoop();

    ToggleResult toggle_run();
    ManualResult manual_upload();
    bool is_running() const;
    // Where the preview shows: the box its pictures must fit, in device pixels, and whether
    // anyone can see it. The loop makes pictures only while it can be seen, and when it comes
    // into view the newest capture follows at once. Any thread; the loop reads it lock-free.
    void set_preview_box(Size bounds, bool visible);
    // For quitting: the flag off, nothing logged, nothing waited for.
    void stop();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quillmere
