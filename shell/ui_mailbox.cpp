#include "shell/ui_mailbox.h"

#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace quillmere {

UiMailbox::UiMailbox(QObject* target, ShowPicture show_picture, ShowLines show_lines)
    : target_(target), show_picture_(std::move(show_picture)), show_lines_(std::move(show_lines)) {}

void UiMailbox::post_line(QString line) {
    QStringList batch;
    {
        std::lock_guard lock(mutex_);
        if (target_ == nullptr) {
            return;
        }
        pending_lines_.append(std::move(line));
        if (QThread::currentThread() != target_->thread()) {
            if (pending_lines_.size() == 1) {
                // Qt drops calls still queued for an object when it is destroyed.
                QMetaObject::invokeMethod(
                    target_, [this] { show_pending_lines(); }, Qt::QueuedConnection);
            }
            return;
        }
        batch.swap(pending_lines_);
    }
    // On the target's own thread the target cannot go away meanwhile; showing outside the
    // lock lets the view log again.
    show_lines_(batch, Delivery::at_once);
}

void UiMailbox::show_pending_lines() {
    const auto now = std::chrono::steady_clock::now();
    QStringList batch;
    {
        std::lock_guard lock(mutex_);
        if (target_ == nullptr) {
            return;
        }
        // At the shortest scan interval a line comes five times a second, and every batch
        // costs the view a layout and a repaint; a log read by eye loses nothing by a second.
        if (now < next_batch_) {
            if (!batch_waiting_) {
                batch_waiting_ = true;
                QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(next_batch_ - now),
                                   Qt::PreciseTimer, target_, [this] {
                                       batch_waiting_ = false;
                                       show_pending_lines();
                                   });
            }
            return;
        }
        batch.swap(pending_lines_);
    }
    if (!batch.isEmpty()) {
        next_batch_ = now + BATCH_SPACING;
        show_lines_(batch, Delivery::queued);
    }
}

void UiMailbox::post_picture(PreviewUpdate update) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr || !update.picture) {
        return;
    }
    const bool queued = pending_picture_.has_value();
    pending_picture_ =
        queued ? skipping(std::move(*pending_picture_), std::move(update)) : std::move(update);
    if (!queued) {
        // The target owns this mailbox, so it is alive whenever a call queued for the target runs.
        QMetaObject::invokeMethod(
            target_, [this] { show_pending_picture(); }, Qt::QueuedConnection);
    }
}

void UiMailbox::show_pending_picture() {
    std::optional<PreviewUpdate> update;
    {
        std::lock_guard lock(mutex_);
        update.swap(pending_picture_);
    }
    if (update) {
        show_picture_(std::move(*update));
    }
}

void UiMailbox::close() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
    pending_picture_.reset();
    pending_lines_.clear();
}

}  // namespace quillmere
