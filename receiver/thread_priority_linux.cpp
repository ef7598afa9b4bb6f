#include "receiver/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere::receiver {
namespace {

// Nice values are per thread on Linux, and raising one needs no privilege. At 10 a thread's
// share against one at 0 is about a tenth.
constexpr int NICER_BY = 10;

}  // namespace

void give_way_to_uploads() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, thread, current + NICER_BY);
    }
}

}  // namespace quillmere::receiver
