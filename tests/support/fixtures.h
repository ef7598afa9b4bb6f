#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/picture.h"
#include "engine/picture_rows.h"
#include "engine/preview.h"
#include "engine/row_spans.h"

namespace quillmere::testing {

// A file of tests/fixtures; QUILLMERE_SOURCE_DIR is defined for every test target. Absolute
// with its drive on Windows, so that programs started in another folder (on another drive,
// under wine) find it too.
inline std::string fixture_path(const std::string& name) {
    const std::string path = std::string(QUILLMERE_SOURCE_DIR) + "/tests/fixtures/" + name;
#ifdef _WIN32
    return std::filesystem::absolute(path).string();
#else
    return path;
#endif
}

// The white-space separated fields of each non-empty line of a fixture text file.
inline std::vector<std::vector<std::string>> fixture_records(const std::string& name) {
    std::ifstream file(fixture_path(name));
    std::vector<std::vector<std::string>> records;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::vector<std::string> record;
        for (std::string field; fields >> field;) {
            record.push_back(field);
        }
        if (!record.empty()) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

// A picture of one colour.
inline Picture uniform_picture(int width, int height, Rgb colour) {
    Picture picture(width, height);
    picture.fill(Rect{0, 0, width, height}, colour);
    return picture;
}

// The rows of picture in spans, as bands.
inline PictureRows rows_of(const Picture& picture, const RowSpans& spans) {
    PictureRows rows;
    rows.reset(picture.size());
    for (const RowSpan& span : spans) {
        rows.add_band(span.top, span.bottom - span.top) =
            picture.cut(Rect{0, span.top, picture.width(), span.bottom - span.top});
    }
    return rows;
}

// The rows in which two pictures of the same size differ.
inline RowSpans rows_differing(const ScreenPicture& a, const ScreenPicture& b) {
    RowSpans rows;
    for (int y = 0; y < a.height(); ++y) {
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) {
            rows.add(y, y + 1);
        }
    }
    return rows;
}

}  // namespace quillmere::testing
