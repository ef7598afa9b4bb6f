#include "platform/pixel_rows.h"

#include <cstring>

namespace quillmere {

namespace {

// Byte offsets of red, green and blue within a 4-byte pixel.
template <int R, int G, int B>
void convert_row_plain(const std::uint8_t* src, std::uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[R];
        dst[1] = src[G];
        dst[2] = src[B];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// One byte shuffle turns four pixels into twelve bytes; more than twice as fast as the plain
// loop on a full-screen grab.
template <int R, int G, int B>
__attribute__((target("ssse3"))) void convert_row_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                        int width) {
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    const Bytes order = {R,     G,      B,      4 + R,  4 + G, 4 + B, 8 + R, 8 + G,
                         8 + B, 12 + R, 12 + G, 12 + B, 15,    15,    15,    15};
    int x = 0;
    // Each step stores 16 bytes for 12, so it stops while two pixels remain to absorb that.
    for (; x + 6 <= width; x += 4, src += 16, dst += 12) {
        Bytes pixels;
        std::memcpy(&pixels, src, sizeof pixels);
        const Bytes rgb = __builtin_shuffle(pixels, order);
        std::memcpy(dst, &rgb, sizeof rgb);
    }
    convert_row_plain<R, G, B>(src, dst, width - x);
}

template <int R, int G, int B>
void convert_row(const std::uint8_t* src, std::uint8_t* dst, int width) {
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    if (has_ssse3) {
        convert_row_ssse3<R, G, B>(src, dst, width);
    } else {
        convert_row_plain<R, G, B>(src, dst, width);
    }
}
#else
template <int R, int G, int B>
void convert_row(const std::uint8_t* src, std::uint8_t* dst, int width) {
    convert_row_plain<R, G, B>(src, dst, width);
}
#endif

}  // namespace

void convert_bgrx_row(const std::uint8_t* src, std::uint8_t* dst, int width) {
    convert_row<2, 1, 0>(src, dst, width);
}

void convert_rgbx_row(const std::uint8_t* src, std::uint8_t* dst, int width) {
    convert_row<0, 1, 2>(src, dst, width);
}

}  // namespace quillmere
