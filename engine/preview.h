#pragma once

#include <cstdint>
#include <vector>

#include "engine/picture.h"
#include "engine/row_spans.h"

namespace quillmere {

// A picture for the screen: one 32-bit word per pixel, 0xffRRGGBB, the layout window systems
// keep (Qt's RGB32), so that showing it needs no conversion. Rows are tightly packed.
class ScreenPicture {
  public:
    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {width_, height_}; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    const std::uint32_t* data() const { return pixels_.data(); }
    const std::uint32_t* row(int y) const { return pixels_.data() + std::size_t(width_) * y; }
    std::uint32_t* row(int y) { return pixels_.data() + std::size_t(width_) * y; }
    // As Picture::reshape: the buffer is kept when it is large enough.
    void reshape(int width, int height);

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// The size a picture of size picture is shown at in bounds: its own when it fits, otherwise
// scaled down, keeping its aspect ratio, until it touches bounds on one side. At least 1 x 1.
Size preview_size(Size picture, Size bounds);

// Makes preview pictures with an area filter: each output pixel is the average of the source
// pixels it covers, weighted by how much of each it covers. Cheap enough to run on every
// scan and sharp enough for a picture a few hundred pixels wide. Keeps the picture it made
// last, its scratch rows and weights between calls, so a steady size allocates nothing, a
// change to a few source rows remakes only the preview rows they fall in, and a caller
// learns when a new preview looks exactly like the last one.
class PreviewMaker {
  public:
    // Makes source at preview_size(source.size(), bounds). When that differs from the
    // picture made last, puts it into out, whose buffer is reused, and returns true;
    // otherwise leaves out alone. An empty source makes nothing.
    bool make(const Picture& source, Size bounds, ScreenPicture& out);
    // As make, for a source of which only rows (within it) changed since the last call: only
    // the preview rows those fall in are made anew. Makes everything when the source's size
    // or the preview's changed.
    bool update(const Picture& source, Size bounds, const RowSpans& rows, ScreenPicture& out);

  private:
    // Fixed-point weights of one axis, taps to a window, zero past its count; each window
    // sums to exactly one.
    struct Axis {
        int in_size = 0;
        int out_size = 0;
        int taps = 0;
        std::vector<int> first;
        std::vector<int> count;
        std::vector<std::uint16_t> weights;
    };
    // Whether the weights had to be made anew.
    static bool build_axis(Axis& axis, int in_size, int out_size);
    // The across weights for the SIMD row loop: for each pair of output pixels and each tap,
    // the first pixel's weight three times, a zero, the second's three times, a zero.
    void build_pair_weights();
    void shrink_row_across(const std::uint8_t* row, std::uint32_t* dst) const;
    // Sets the weights and buffers up for source at size.
    void prepare(const Picture& source, Size size);
    // The source rows preview row y is made of.
    RowSpan source_rows(int y) const;
    // Makes preview row y into last_; whether it changed.
    bool make_row(const Picture& source, int y);
    // Copies last_ into out when it differs; returns differs.
    bool hand_over(bool differs, ScreenPicture& out) const;

    Size source_size_;
    ScreenPicture last_;
    std::vector<std::uint32_t> fresh_;

    Axis across_;
    Axis down_;
    std::vector<std::uint16_t> pair_weights_;
    std::vector<std::uint16_t> column_sums_;
    std::vector<std::uint8_t> row_;
};

}  // namespace quillmere
