#include "receiver/thread_priority.h"

#include <windows.h>

namespace quillmere::receiver {

void give_way_to_uploads() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace quillmere::receiver
