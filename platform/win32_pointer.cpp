#include "platform/win32_pointer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "platform/win32_handles.h"

namespace quillmere {

namespace {

// The icon's bitmaps, which GetIconInfo hands to its caller.
struct IconBitmaps {
    ICONINFO info{};
    ~IconBitmaps() {
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    }
};

// The cursor drawn over a background of one colour, as BGRA words row by row.
std::optional<std::vector<std::uint8_t>> drawn_over(HDC screen, HCURSOR cursor, Size size,
                                                    std::uint8_t background) {
    const MemoryDc dc(CreateCompatibleDC(screen));
    void* bits = nullptr;
    const Bitmap bitmap = top_down_dib(screen, size.width, size.height, &bits);
    if (!dc || !bitmap || bits == nullptr) {
        return std::nullopt;
    }
    const std::size_t bytes = std::size_t{4} * size.width * size.height;
    std::fill_n(static_cast<std::uint8_t*>(bits), bytes, background);
    {
        const Selection selection(dc.get(), bitmap.get());
        if (!DrawIconEx(dc.get(), 0, 0, cursor, size.width, size.height, 0, nullptr, DI_NORMAL)) {
            return std::nullopt;
        }
    }
    GdiFlush();
    const auto* first = static_cast<const std::uint8_t*>(bits);
    return std::vector<std::uint8_t>(first, first + bytes);
}

}  // namespace

std::optional<PointerImage> read_pointer_image(Point origin) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || (cursor.flags & CURSOR_SHOWING) == 0 ||
        cursor.hCursor == nullptr) {
        return std::nullopt;
    }
    IconBitmaps icon;
    if (!GetIconInfo(cursor.hCursor, &icon.info)) {
        return std::nullopt;
    }
    BITMAP mask{};
    if (GetObjectW(icon.info.hbmMask, sizeof(mask), &mask) == 0) {
        return std::nullopt;
    }
    // A cursor without colours keeps its AND and XOR masks one above the other.
    const Size size{mask.bmWidth,
                    icon.info.hbmColor != nullptr ? mask.bmHeight : mask.bmHeight / 2};
    if (size.width <= 0 || size.height <= 0 || size.width > 256 || size.height > 256) {
        return std::nullopt;
    }
    const ScreenDc screen(GetDC(nullptr));
    if (!screen) {
        return std::nullopt;
    }
    // Drawn over black and over white, a pixel differs by as much as it lets through: that is
    // its alpha, and over black it is its colour times that alpha.
    const auto over_black = drawn_over(screen.get(), cursor.hCursor, size, 0);
    const auto over_white = drawn_over(screen.get(), cursor.hCursor, size, 255);
    if (!over_black || !over_white) {
        return std::nullopt;
    }
    PointerImage image{
        Point{cursor.ptScreenPos.x - static_cast<int>(icon.info.xHotspot) - origin.x,
              cursor.ptScreenPos.y - static_cast<int>(icon.info.yHotspot) - origin.y},
        size, std::vector<std::uint8_t>(over_black->size())};
    for (std::size_t i = 0; i < over_black->size(); i += 4) {
        int let_through = 0;
        for (int channel = 0; channel < 3; ++channel) {
            let_through =
                std::max(let_through, (*over_white)[i + channel] - (*over_black)[i + channel]);
        }
        const auto alpha = static_cast<std::uint8_t>(255 - let_through);
        // BGRA in, RGBA out; a colour never exceeds its alpha once premultiplied.
        image.rgba[i] = std::min((*over_black)[i + 2], alpha);
        image.rgba[i + 1] = std::min((*over_black)[i + 1], alpha);
        image.rgba[i + 2] = std::min((*over_black)[i], alpha);
        image.rgba[i + 3] = alpha;
    }
    return image;
}

}  // namespace quillmere
