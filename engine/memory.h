#pragma once

namespace quillmere {

// Makes the C library hand large blocks straight back to the system when they are freed.
// Call once at program start, before other threads exist.
void return_large_blocks_on_free();

// Gives memory that is free but still held by the C library back to the system; for when a
// long pause has just let go of its buffers.
void return_free_memory();

}  // namespace quillmere
