#include "engine/picture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillmere {

namespace {

std::size_t byte_count(int width, int height) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument("negative picture size " + std::to_string(width) + "x" +
                                    std::to_string(height));
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

long long right_of(const Rect& box) {
    return static_cast<long long>(box.left) + box.width;
}

long long bottom_of(const Rect& box) {
    return static_cast<long long>(box.top) + box.height;
}

}  // namespace

Rect overlap(const Rect& a, const Rect& b) {
    const long long left = std::max(a.left, b.left);
    const long long top = std::max(a.top, b.top);
    const long long right = std::min(right_of(a), right_of(b));
    const long long bottom = std::min(bottom_of(a), bottom_of(b));
    if (right <= left || bottom <= top) {
        return {};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

std::vector<Rect> subtract(const Rect& area, const Rect& cover) {
    const Rect hit = overlap(area, cover);
    if (hit.width <= 0 || hit.height <= 0) {
        return area.width > 0 && area.height > 0 ? std::vector<Rect>{area} : std::vector<Rect>{};
    }
    // The bands above and below the hit across the whole area, then the parts either side
    // of it in its own rows.
    const std::vector<Rect> parts{
        {area.left, area.top, area.width, hit.top - area.top},
        {area.left, hit.top + hit.height, area.width,
         static_cast<int>(bottom_of(area) - (hit.top + hit.height))},
        {area.left, hit.top, hit.left - area.left, hit.height},
        {hit.left + hit.width, hit.top, static_cast<int>(right_of(area) - (hit.left + hit.width)),
         hit.height},
    };
    std::vector<Rect> free;
    for (const Rect& part : parts) {
        if (part.width > 0 && part.height > 0) {
            free.push_back(part);
        }
    }
    return free;
}

Picture::Picture(int width, int height)
    : width_(width), height_(height), rgb_(byte_count(width, height), 0) {}

Picture::Picture(int width, int height, const std::vector<std::uint8_t>& rgb)
    : width_(width), height_(height), rgb_(rgb.begin(), rgb.end()) {
    if (rgb_.size() != byte_count(width, height)) {
        throw std::invalid_argument("picture of " + std::to_string(width) + "x" +
                                    std::to_string(height) + " needs " +
                                    std::to_string(byte_count(width, height)) + " bytes, got " +
                                    std::to_string(rgb_.size()));
    }
}

void Picture::reshape(int width, int height) {
    resize_for_overwrite(rgb_, byte_count(width, height));
    width_ = width;
    height_ = height;
}

void Picture::check_inside(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside a " + std::to_string(width_) + "x" +
                                std::to_string(height_) + " picture");
    }
}

Rgb Picture::pixel(int x, int y) const {
    check_inside(x, y);
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

void Picture::set_pixel(int x, int y, Rgb colour) {
    check_inside(x, y);
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void Picture::fill(const Rect& box, Rgb colour) {
    const Rect area = overlap(box, Rect{0, 0, width_, height_});
    for (int y = area.top; y < area.top + area.height; ++y) {
        std::uint8_t* p = row(y) + static_cast<std::size_t>(area.left) * 3;
        for (int x = 0; x < area.width; ++x, p += 3) {
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
}

Picture Picture::cut(const Rect& box) const {
    Picture out(std::max(box.width, 0), std::max(box.height, 0));
    const Rect area = overlap(box, Rect{0, 0, width_, height_});
    const std::size_t bytes = static_cast<std::size_t>(area.width) * 3;
    for (int y = area.top; y < area.top + area.height; ++y) {
        const std::uint8_t* from = row(y) + static_cast<std::size_t>(area.left) * 3;
        std::uint8_t* to =
            out.row(y - box.top) + static_cast<std::size_t>(area.left - box.left) * 3;
        std::memcpy(to, from, bytes);
    }
    return out;
}

}  // namespace quillmere
