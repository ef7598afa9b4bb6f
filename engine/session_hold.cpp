#include "engine/session_hold.h"

namespace quillmere {

SessionHold::SessionHold(SessionGuard* session, const AppState& state)
    : session_(session), state_(state) {
    if (session_ == nullptr) {
        return;
    }
    try {
        session_->hold_awake();
    } catch (...) {
        // Monitoring goes on without the hold; the screen saver may then blank the screen,
        // which screen_hidden() notices.
    }
}

SessionHold::~SessionHold() {
    if (session_ == nullptr) {
        return;
    }
    try {
        session_->release();
    } catch (...) {
        // Nothing is left to do: the session drops the hold when this process ends.
    }
}

bool SessionHold::screen_hidden() {
    if (session_ == nullptr) {
        return false;
    }
    bool hidden = hidden_;
    try {
        hidden = session_->screen_hidden();
    } catch (...) {
        // A session that cannot answer now is taken to be as it was.
    }
    if (hidden != hidden_) {
        hidden_ = hidden;
        state_.log(hidden ? "屏幕已锁定或屏保已启动，暂停自动上传" : "屏幕已恢复，继续自动上传");
    }
    return hidden;
}

}  // namespace quillmere
