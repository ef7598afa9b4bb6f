#pragma once

// The SSE2 paths of the picture code. Every x86-64 compiler has SSE2, but MSVC never defines
// __SSE2__: it says _M_X64, or _M_IX86_FP 2 for 32-bit code built for SSE2. A build with
// QUILLMERE_SCALAR takes the portable scalar code everywhere, which must give the same results.
#if !defined(QUILLMERE_SCALAR) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define QUILLMERE_SSE2 1
#include <emmintrin.h>
#endif
