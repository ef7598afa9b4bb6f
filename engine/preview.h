#pragma once

#include <cstdint>
#include <vector>

#include "engine/picture.h"

namespace quillmere {

// The size a picture of size picture is shown at in bounds: its own when it fits, otherwise
// scaled down, keeping its aspect ratio, until it touches bounds on one side. At least 1 x 1.
Size preview_size(Size picture, Size bounds);

// Makes preview pictures with an area filter: each output pixel is the average of the source
// pixels it covers, weighted by how much of each it covers. Cheap enough to run on every
// scan and sharp enough for a picture a few hundred pixels wide. Keeps its scratch rows and
// weights between calls, so a steady size allocates nothing.
class PreviewMaker {
  public:
    // source at preview_size(source.size(), bounds), into out, whose buffer is reused.
    void make(const Picture& source, Size bounds, Picture& out);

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
    static void build_axis(Axis& axis, int in_size, int out_size);
    static void shrink_row_across(const std::uint8_t* row, const Axis& axis, std::uint8_t* dst);

    Axis across_;
    Axis down_;
    std::vector<std::uint16_t> column_sums_;
    std::vector<std::uint8_t> row_;
};

}  // namespace quillmere
