#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/picture.h"
#include "engine/row_spans.h"

namespace quillmere {

// Some rows of a picture of size(): bands of whole rows, each a picture of its own, in order
// and apart. A whole picture is one band from row 0.
class PictureRows {
  public:
    struct Band {
        int top = 0;
        Picture pixels;
    };

    PictureRows() = default;
    // The whole picture, as one band.
    explicit PictureRows(Picture whole) : size_(whole.size()) {
        bands_.push_back(Band{0, std::move(whole)});
    }

    Size size() const { return size_; }
    const std::vector<Band>& bands() const { return bands_; }
    // The bands, to change their pixels in place.
    std::span<Band> bands() { return bands_; }
    bool empty() const { return bands_.empty(); }
    // Whether the bands hold every row.
    bool whole() const {
        return bands_.size() == 1 && bands_[0].top == 0 && bands_[0].pixels.size() == size_;
    }
    // The whole picture; only when whole().
    const Picture& picture() const { return bands_.front().pixels; }

    RowSpans rows() const {
        RowSpans rows;
        for (const Band& band : bands_) {
            rows.add(band.top, band.top + band.pixels.height());
        }
        return rows;
    }

    // Row y of the picture, which must lie in a band.
    const std::uint8_t* row(int y) const {
        for (const Band& band : bands_) {
            if (y >= band.top && y < band.top + band.pixels.height()) {
                return band.pixels.row(y - band.top);
            }
        }
        throw std::out_of_range("row not held");
    }

    // The band that holds all of rows [top, bottom), if one does.
    Band* band_holding(int top, int bottom) {
        for (Band& band : bands_) {
            if (band.top <= top && bottom <= band.top + band.pixels.height()) {
                return &band;
            }
        }
        return nullptr;
    }

    // Makes this a picture of size holding no rows; the bands' buffers are kept for the bands
    // added next, so that rows grabbed scan after scan do not take fresh memory each time.
    void reset(Size size) {
        size_ = size;
        for (Band& band : bands_) {
            spares_.push_back(std::move(band.pixels));
        }
        bands_.clear();
    }
    // A new band of rows [top, top + height), below the last one, for the caller to fill.
    // It takes the smallest spare buffer that holds it, else the largest: each buffer then
    // keeps to bands of about one size, and a scan's bands need no more memory between them
    // than the largest scan's did.
    Picture& add_band(int top, int height) {
        Picture pixels;
        if (!spares_.empty()) {
            const std::size_t needed = std::size_t{3} * size_.width * height;
            const auto rank = [needed](const Picture& spare) {
                const std::size_t bytes = spare.buffer_bytes();
                return bytes >= needed ? std::pair{0, bytes} : std::pair{1, ~bytes};
            };
            const auto best = std::min_element(
                spares_.begin(), spares_.end(),
                [&](const Picture& a, const Picture& b) { return rank(a) < rank(b); });
            pixels = std::move(*best);
            spares_.erase(best);
        }
        Band& band = bands_.emplace_back(Band{top, std::move(pixels)});
        band.pixels.reshape(size_.width, height);
        return band.pixels;
    }
    // Frees every buffer.
    void clear() {
        bands_.clear();
        spares_.clear();
    }

  private:
    Size size_;
    std::vector<Band> bands_;
    std::vector<Picture> spares_;
};

}  // namespace quillmere
