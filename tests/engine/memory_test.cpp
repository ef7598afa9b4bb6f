#include "engine/memory.h"

#include <cstddef>
#include <cstdlib>

#include <malloc.h>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

constexpr std::size_t MIB = 1024 * 1024;

// A block the compiler cannot leave out: it is written through a volatile pointer.
void* allocate_and_touch(std::size_t bytes) {
    void* block = std::malloc(bytes);
    static_cast<volatile char*>(block)[bytes - 1] = 1;
    return block;
}

std::size_t mapped_bytes() {
    return mallinfo2().hblkhd;
}

// glibc raises its mmap threshold to the size of every mapped block freed; after one freed
// screen picture, a picture-sized block would come from the heap and stay with the process.
TEST(ReturnLargeBlocksOnFree, PictureSizedBlocksAreMappedEvenAfterABiggerOneWasFreed) {
    return_large_blocks_on_free();
    std::free(allocate_and_touch(16 * MIB));
    for (const std::size_t bytes : {1 * MIB, 6 * MIB}) {
        SCOPED_TRACE(bytes);
        const std::size_t before = mapped_bytes();
        void* block = allocate_and_touch(bytes);
        EXPECT_GE(mapped_bytes(), before + bytes);
        std::free(block);
        EXPECT_EQ(mapped_bytes(), before);
    }
}

}  // namespace
}  // namespace quillmere
