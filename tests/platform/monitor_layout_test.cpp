#include "platform/monitor_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(MonitorLayoutTest, MonitorsArePlacedInPixelsFromTheTopLeftCorner) {
    struct Case {
        const char* name;
        std::vector<StreamGeometry> streams;
        std::vector<Rect> places;
        Size extent;
    };
    const std::vector<Case> cases = {
        {"one monitor without a position",
         {{{1920, 1080}, std::nullopt, std::nullopt}},
         {{0, 0, 1920, 1080}},
         {1920, 1080}},
        {"one monitor away from the origin",
         {{{1280, 720}, Point{100, 50}, std::nullopt}},
         {{0, 0, 1280, 720}},
         {1280, 720}},
        {"side by side",
         {{{1920, 1080}, Point{0, 0}, Size{1920, 1080}},
          {{1280, 1024}, Point{1920, 0}, Size{1280, 1024}}},
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         {3200, 1080}},
        {"second monitor left of and above the first",
         {{{1920, 1080}, Point{0, 0}, std::nullopt}, {{800, 600}, Point{-800, -100}, std::nullopt}},
         {{800, 100, 1920, 1080}, {0, 0, 800, 600}},
         {2720, 1180}},
        // A monitor scaled by 2 counts its place in halves of its pixels.
        {"scaled monitor right of an unscaled one",
         {{{1920, 1080}, Point{0, 0}, Size{1920, 1080}},
          {{3840, 2160}, Point{1920, 0}, Size{1920, 1080}}},
         {{0, 0, 1920, 1080}, {3840, 0, 3840, 2160}},
         {7680, 2160}},
        {"no positions at all: left to right",
         {{{640, 480}, std::nullopt, std::nullopt}, {{800, 600}, std::nullopt, std::nullopt}},
         {{0, 0, 640, 480}, {640, 0, 800, 600}},
         {1440, 600}},
        {"nothing shared", {}, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rect> places = place_monitors(c.streams);
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(desktop_extent(places), c.extent);
    }
}

}  // namespace
}  // namespace quillmere
