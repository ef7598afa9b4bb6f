#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/picture.h"
#include "engine/picture_rows.h"

namespace quillmere {

// The encoded picture of a failed automatic upload. While the watched pixels stay as they
// were, a retry sends these very bytes again instead of scaling and encoding anew: an
// endpoint that is down would otherwise cost a whole encode at every scan.
class UploadRetry {
  public:
    // What the bytes were made from: the scan loop's capture (numbered by its loop), under
    // the area, paint-over setting and quality of that scan.
    struct Source {
        std::uint64_t capture = 0;
        Rect area;
        bool hide_cursor = false;
        int quality = 0;
        friend bool operator==(const Source&, const Source&) = default;
    };

    // The kept bytes when they stand for now's picture: the same capture, or, where the
    // backend cannot tell what changed, a new capture with equal pixels (rows). Otherwise
    // none, and the kept bytes are let go of.
    const std::vector<std::uint8_t>* bytes_for(const Source& now, const PictureRows& rows);
    // Keeps bytes made from source. picture is kept beside them only for a backend that
    // cannot tell changes, to compare the next captures with.
    const std::vector<std::uint8_t>& keep(const Source& source, std::vector<std::uint8_t> bytes,
                                          const Picture* picture);
    void clear();

  private:
    bool stands_for(const Source& now, const PictureRows& rows) const;

    std::optional<Source> source_;
    std::vector<std::uint8_t> bytes_;
    Picture picture_;
};

}  // namespace quillmere
