#include "engine/memory.h"

// Any C library header says whether this is glibc; without one __GLIBC__ is never defined.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillmere {

namespace {

// Screen pictures are several megabytes; the preview and the upload copy about one.
constexpr int LARGE_BLOCK_BYTES = 512 * 1024;

}  // namespace

void return_large_blocks_on_free() {
#if defined(__GLIBC__)
    // glibc serves big blocks with mmap, but raises that threshold to the size of every such
    // block freed (up to 32 MiB). After the first freed screen picture, pictures would come
    // from the heap of the thread that asked, and the scan thread's arena gives memory back
    // only from its top, so a pause would keep tens of megabytes. A fixed threshold turns the
    // raising off: each large block is its own mapping, unmapped when freed. The scan reuses
    // its buffers, so the cost of mapping is paid when sizes change, not every scan.
    mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES);
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
    // Trims every arena, not only the main one, and releases free pages inside them too.
    malloc_trim(0);
#endif
}

}  // namespace quillmere
