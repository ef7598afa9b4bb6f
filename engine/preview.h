#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/picture.h"
#include "engine/picture_rows.h"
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
    PixelBuffer<std::uint32_t> pixels_;
};

// A preview on its way to the screen. Whoever shows follows already needs to repaint only
// the changed rows.
struct PreviewUpdate {
    std::shared_ptr<const ScreenPicture> picture;
    // The preview handed over before this one, none for a first; the rows in which picture
    // differs from it, every row when their sizes differ.
    const ScreenPicture* follows = nullptr;
    RowSpans changed;
};

// The update from what earlier follows to later's picture, for a receiver that never shows
// earlier.
PreviewUpdate skipping(PreviewUpdate earlier, PreviewUpdate later);

// The size a picture of size picture is shown at in bounds: its own when it fits, otherwise
// scaled down, keeping its aspect ratio, until it touches bounds on one side. At least 1 x 1.
Size preview_size(Size picture, Size bounds);

// Makes preview pictures with an area filter: each output pixel is the average of the source
// pixels it covers, weighted by how much of each it covers. Cheap enough to run on every
// scan and sharp enough for a picture a few hundred pixels wide. Keeps its scratch rows and
// weights between calls, so a steady size allocates nothing. A change to a few source rows
// remakes only the preview rows they fall in, and a caller learns in which rows a new
// preview differs from the one on show.
class PreviewMaker {
  public:
    // Makes source at preview_size(source.size(), bounds) into out, whose buffer is reused;
    // the rows in which it differs from last, the preview on show: all of them when there is
    // none or it has another size. An empty source makes nothing.
    RowSpans make(const Picture& source, Size bounds, const ScreenPicture* last,
                  ScreenPicture& out);
    // As make, for rows of the source last was made from, among them every row that changed
    // since, with context_rows either side of each: out becomes last with the preview rows
    // made of the rows given made anew. When out already is last but in rows out_differs,
    // only those are copied. Whole rows make everything. None, with nothing made, when the
    // preview cannot follow: no rows or no last, rows of another source size than the last
    // call's, or a preview of another size.
    std::optional<RowSpans> update(const PictureRows& source, Size bounds,
                                   const ScreenPicture* last, ScreenPicture& out,
                                   const std::optional<RowSpans>& out_differs);
    // How many rows either side of a changed source row the preview rows it falls in are
    // made of, at most.
    static int context_rows(Size source, Size bounds);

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
    // Sets the weights and buffers up for a source of size source, made at size.
    void prepare(Size source, Size size);
    // The source rows preview row y is made of.
    RowSpan source_rows(int y) const;
    // Makes preview row y from source's rows into to.
    template <class Source>
    void make_row(const Source& source, int y, std::uint32_t* to);

    Size source_size_;
    Size preview_size_;

    Axis across_;
    Axis down_;
    std::vector<std::uint16_t> pair_weights_;
    std::vector<std::uint16_t> column_sums_;
    std::vector<std::uint8_t> row_;
};

}  // namespace quillmere
