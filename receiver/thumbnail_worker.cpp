#include "receiver/thumbnail_worker.h"

#include <exception>

#include "receiver/thread_priority.h"
#include "receiver/thumbnails.h"

namespace quillmere::receiver {
namespace {

// Uploads come a few a second at most; a longer queue means the thread cannot keep up, and
// memory is better spent elsewhere.
constexpr std::size_t MOST_WAITING = 16;

}  // namespace

ThumbnailWorker::ThumbnailWorker(ShotStore& store, std::uint64_t max_pixels)
    : store_(store), max_pixels_(max_pixels), thread_([this] { run(); }) {}

ThumbnailWorker::~ThumbnailWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ThumbnailWorker::make_for(std::string name, std::string picture) {
    {
        const std::lock_guard lock(mutex_);
        if (queue_.size() >= MOST_WAITING) {
            return;
        }
        queue_.emplace_back(std::move(name), std::move(picture));
    }
    wake_.notify_one();
}

void ThumbnailWorker::run() {
    give_way_to_uploads();
    for (;;) {
        std::pair<std::string, std::string> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // A thumbnail that cannot be made or kept now is tried again when it is asked for.
        try {
            if (const auto small = make_thumbnail(job.second, max_pixels_)) {
                store_.keep_thumbnail(job.first, *small);
            }
        } catch (const std::exception&) {
        }
    }
}

}  // namespace quillmere::receiver
