#include "shell/ui_mailbox.h"

#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace quillmere {

UiMailbox::UiMailbox(QObject* target, std::function<void(const Picture&)> show_picture)
    : target_(target), show_picture_(std::move(show_picture)) {}

void UiMailbox::post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        if (target_ == nullptr) {
            return;
        }
        if (QThread::currentThread() != target_->thread()) {
            // Qt drops calls still queued for an object when it is destroyed.
            QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
            return;
        }
    }
    // On the target's own thread the target cannot go away meanwhile; calling outside the
    // lock lets the call post again.
    call();
}

void UiMailbox::post_picture(Picture picture) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
        return;
    }
    const bool queued = pending_picture_.has_value();
    pending_picture_ = std::move(picture);
    if (!queued) {
        // The target owns this mailbox, so it is alive whenever a call queued for the target runs.
        QMetaObject::invokeMethod(
            target_, [this] { show_pending_picture(); }, Qt::QueuedConnection);
    }
}

void UiMailbox::show_pending_picture() {
    std::optional<Picture> picture;
    {
        std::lock_guard lock(mutex_);
        picture.swap(pending_picture_);
    }
    if (picture) {
        show_picture_(*picture);
    }
}

void UiMailbox::close() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
    pending_picture_.reset();
}

}  // namespace quillmere
