#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "receiver/shot_store.h"

namespace quillmere::receiver {

// Makes the thumbnails of new pictures on a thread of its own, at the audience's priority, so
// that the presenter's upload is answered (and the viewers told) without waiting for one. A
// picture whose thumbnail is not made yet, or was dropped from a full queue, gets it when it is
// first asked for.
class ThumbnailWorker {
  public:
    ThumbnailWorker(ShotStore& store, std::uint64_t max_pixels);
    // Stops after the thumbnail in the making; the rest are made when asked for.
    ~ThumbnailWorker();
    ThumbnailWorker(const ThumbnailWorker&) = delete;
    ThumbnailWorker& operator=(const ThumbnailWorker&) = delete;

    // Callable from any thread.
    void make_for(std::string name, std::string picture);

  private:
    void run();

    ShotStore& store_;
    std::uint64_t max_pixels_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, std::string>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillmere::receiver
