#pragma once

#include "engine/app_state.h"
#include "engine/desktop.h"

namespace quillmere {

// The monitor loop's hold on the session: the screen is kept awake from construction to
// destruction, and each scan first asks whether the screen shows the desktop at all. While a
// lock screen or a screen saver covers it, scans upload nothing; each change between the two
// is logged once. Without a session (a backend that knows none) it does nothing.
class SessionHold {
  public:
    SessionHold(SessionGuard* session, const AppState& state);
    ~SessionHold();
    SessionHold(const SessionHold&) = delete;
    SessionHold& operator=(const SessionHold&) = delete;

    // Whether this scan must upload nothing, because the screen is locked or blanked.
    bool screen_hidden();

  private:
    SessionGuard* session_;
    const AppState& state_;
    bool hidden_ = false;
};

}  // namespace quillmere
