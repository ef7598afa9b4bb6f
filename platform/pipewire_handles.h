#pragma once

// Owners of PipeWire handles, so that no path leaks a loop, context, connection or stream, and
// a scoped hold on the loop's lock.

#include <memory>

#include <pipewire/pipewire.h>

namespace quillmere {

struct ThreadLoopDeleter {
    void operator()(pw_thread_loop* loop) const {
        pw_thread_loop_stop(loop);
        pw_thread_loop_destroy(loop);
    }
};
using ThreadLoopPtr = std::unique_ptr<pw_thread_loop, ThreadLoopDeleter>;

struct ContextDeleter {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
using ContextPtr = std::unique_ptr<pw_context, ContextDeleter>;

struct CoreDeleter {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
using CorePtr = std::unique_ptr<pw_core, CoreDeleter>;

struct StreamDeleter {
    void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};
using StreamPtr = std::unique_ptr<pw_stream, StreamDeleter>;

// Holds the loop's lock for a scope.
class LoopLock {
  public:
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pw_thread_loop* loop_;
};

}  // namespace quillmere
