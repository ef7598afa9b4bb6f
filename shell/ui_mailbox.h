#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "engine/picture.h"

class QObject;

namespace quillmere {

// Hands work from any thread to the thread of a target QObject, in the order posted. Once
// closed (by the target's owner, before the target goes) it drops whatever arrives, so a
// thread that outlives the target can go on posting safely.
class UiMailbox {
  public:
    // show_picture runs on the target's thread for each picture taken from the slot.
    UiMailbox(QObject* target, std::function<void(const Picture&)> show_picture);
    UiMailbox(const UiMailbox&) = delete;
    UiMailbox& operator=(const UiMailbox&) = delete;

    // Runs call at once on the target's thread, otherwise posts it there.
    void post(std::function<void()> call);
    // Keeps only the newest picture not yet shown, so a UI thread that is busy for a while
    // (a manual upload holds it up to the time-out) never piles up full-size captures.
    void post_picture(Picture picture);
    // Target's thread only.
    void close();

  private:
    void show_pending_picture();

    std::mutex mutex_;
    QObject* target_;
    std::function<void(const Picture&)> show_picture_;
    std::optional<Picture> pending_picture_;
};

}  // namespace quillmere
