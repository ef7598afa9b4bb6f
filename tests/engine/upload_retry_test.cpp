// When the kept bytes of a failed upload stand for a scan's picture, and when they are let go.
#include "engine/upload_retry.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

const std::vector<std::uint8_t> kBytes{1, 2, 3};
const UploadRetry::Source kKept{7, Rect{0, 0, 40, 30}, true, 80};

Picture grey(std::uint8_t level) {
    Picture picture(40, 30);
    picture.fill(Rect{0, 0, 40, 30}, Rgb{level, level, level});
    return picture;
}

TEST(UploadRetry, TheKeptBytesStandOnlyForThePictureTheyWereMadeFrom) {
    struct Case {
        const char* name;
        bool backend_tells_changes;  // then no picture is kept beside the bytes
        UploadRetry::Source now;
        std::optional<Picture> whole;  // the scan's rows, when whole
        bool kept;
    };
    const auto with = [](auto change) {
        UploadRetry::Source source = kKept;
        change(source);
        return source;
    };
    const std::vector<Case> cases{
        {"the same capture", true, kKept, std::nullopt, true},
        {"a new capture, backend telling changes", true, with([](auto& s) { s.capture = 8; }),
         grey(10), false},
        {"a new capture of equal pixels", false, with([](auto& s) { s.capture = 8; }), grey(10),
         true},
        {"a new capture of other pixels", false, with([](auto& s) { s.capture = 8; }), grey(11),
         false},
        {"a new capture of only some rows", false, with([](auto& s) { s.capture = 8; }),
         std::nullopt, false},
        {"equal pixels of another area", false, with([](auto& s) {
             s.capture = 8;
             s.area.left = 1;
         }),
         grey(10), false},
        {"the paint-over switched", false, with([](auto& s) {
             s.capture = 8;
             s.hide_cursor = false;
         }),
         grey(10), false},
        {"another quality", true, with([](auto& s) { s.quality = 81; }), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRetry retry;
        const Picture kept_picture = grey(10);
        retry.keep(kKept, kBytes, c.backend_tells_changes ? nullptr : &kept_picture);
        PictureRows rows;
        if (c.whole) {
            rows = PictureRows(*c.whole);
        } else {
            rows.reset(Size{40, 30});
        }
        const std::vector<std::uint8_t>* bytes = retry.bytes_for(c.now, rows);
        EXPECT_EQ(bytes != nullptr, c.kept);
        if (bytes != nullptr) {
            EXPECT_EQ(*bytes, kBytes);
            // Standing for the new capture, they stand for it again.
            EXPECT_NE(retry.bytes_for(c.now, rows), nullptr);
        } else {
            // Let go of: not even the first source has them any more.
            EXPECT_EQ(retry.bytes_for(kKept, rows), nullptr);
        }
    }
}

TEST(UploadRetry, ClearedThereIsNothingToSendAgain) {
    UploadRetry retry;
    retry.keep(kKept, kBytes, nullptr);
    retry.clear();
    EXPECT_EQ(retry.bytes_for(kKept, PictureRows(grey(10))), nullptr);
}

}  // namespace
}  // namespace quillmere
