#pragma once

#include "engine/desktop.h"

namespace quillmere {

// This user session on Windows. The hold is SetThreadExecutionState, which belongs to the
// thread that calls it: hold and release from the same thread (the monitor loop does), and a
// thread that ends drops its hold. A locked session shows another input desktop than the
// user's, and a running screen saver is told by SystemParametersInfo; both are read afresh at
// each question, so no window or message loop is needed.
class Win32Session final : public SessionGuard {
  public:
    void hold_awake() override;
    void release() override;
    bool screen_hidden() override;
};

}  // namespace quillmere
