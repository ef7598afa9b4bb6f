#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QStringList>

#include "engine/preview.h"

class QObject;

namespace quillmere {

// Hands work from any thread to the thread of a target QObject, in the order posted. Once
// closed (by the target's owner, before the target goes) it drops whatever arrives, so a
// thread that outlives the target can go on posting safely.
class UiMailbox {
  public:
    // How a batch of lines reaches the target: in a turn of its event loop, or at once from
    // code running on its thread, which may hold the event loop up for a while.
    enum class Delivery { queued, at_once };
    using ShowLines = std::function<void(const QStringList& lines, Delivery delivery)>;

    using ShowPicture = std::function<void(PreviewUpdate update)>;

    // show_picture runs on the target's thread for each picture taken from the slot;
    // show_lines runs there for each batch of lines, oldest first.
    UiMailbox(QObject* target, ShowPicture show_picture, ShowLines show_lines);
    UiMailbox(const UiMailbox&) = delete;
    UiMailbox& operator=(const UiMailbox&) = delete;

    // On the target's thread the line is shown at once, after any lines still waiting;
    // from other threads it waits, and everything that waits is shown as one batch at the
    // target's next turn, or BATCH_SPACING after the previous such batch if that is later.
    // However fast lines come, the target pays for one batch a second at most.
    void post_line(QString line);
    // Keeps only the newest picture not yet shown, so a UI thread that is busy for a while
    // (a manual upload holds it up to the time-out) never piles up pictures; it then comes
    // with the rows changed since the picture before those skipped. Keeps none once shown;
    // the sender reuses a picture only when nobody else holds it.
    void post_picture(PreviewUpdate update);
    // Target's thread only.
    void close();

  private:
    static constexpr std::chrono::milliseconds BATCH_SPACING{1000};

    void show_pending_picture();
    void show_pending_lines();

    std::mutex mutex_;
    QObject* target_;
    ShowPicture show_picture_;
    ShowLines show_lines_;
    std::optional<PreviewUpdate> pending_picture_;
    QStringList pending_lines_;
    // The target's thread only.
    std::chrono::steady_clock::time_point next_batch_;
    bool batch_waiting_ = false;
};

}  // namespace quillmere
