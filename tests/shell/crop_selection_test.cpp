#include "shell/crop_selection.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

struct DragCase {
    const char* name;
    Point from;
    Point to;
    SelectionResult::Verdict verdict;
    Rect area;
};

TEST(CropSelection, ReleaseJudgesTheBoxBetweenPressAndRelease) {
    using enum SelectionResult::Verdict;
    const std::vector<DragCase> cases = {
        {"up and left", {500, 400}, {100, 100}, accepted, {100, 100, 400, 300}},
        {"down and right", {100, 100}, {500, 400}, accepted, {100, 100, 400, 300}},
        {"down and left", {500, 100}, {100, 400}, accepted, {100, 100, 400, 300}},
        {"up and right", {100, 400}, {500, 100}, accepted, {100, 100, 400, 300}},
        {"exactly 10 x 10", {20, 30}, {30, 40}, accepted, {20, 30, 10, 10}},
        {"9 wide", {20, 30}, {29, 130}, too_small, {20, 30, 9, 100}},
        {"9 high", {20, 30}, {120, 39}, too_small, {20, 30, 100, 9}},
        {"click without movement", {77, 88}, {77, 88}, too_small, {77, 88, 0, 0}},
        {"from the origin", {0, 0}, {1920, 1080}, accepted, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CropSelection selection;
        selection.press(c.from);
        const auto result = selection.release(c.to);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->verdict, c.verdict);
        EXPECT_EQ(result->area, c.area);
    }
}

TEST(CropSelection, OutlineFollowsThePointerWhileTheButtonIsHeld) {
    CropSelection selection;
    EXPECT_FALSE(selection.outline().has_value());

    selection.press({50, 60});
    EXPECT_EQ(selection.outline(), (Rect{50, 60, 0, 0}));
    selection.move({10, 200});
    EXPECT_EQ(selection.outline(), (Rect{10, 60, 40, 140}));
    selection.move({80, 20});
    EXPECT_EQ(selection.outline(), (Rect{50, 20, 30, 40}));
}

TEST(CropSelection, ReleaseUsesTheReleasePointNotTheLastMove) {
    CropSelection selection;
    selection.press({0, 0});
    selection.move({5, 5});
    const auto result = selection.release({300, 200});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->area, (Rect{0, 0, 300, 200}));
}

TEST(CropSelection, RejectedOutlineStaysUntilTheNextPressStartsANewOne) {
    CropSelection selection;
    selection.press({100, 100});
    selection.move({104, 300});
    ASSERT_EQ(selection.release({104, 300})->verdict, SelectionResult::Verdict::too_small);
    EXPECT_EQ(selection.outline(), (Rect{100, 100, 4, 200}));

    // Moves without the button do not stretch the old outline.
    selection.move({900, 900});
    EXPECT_EQ(selection.outline(), (Rect{100, 100, 4, 200}));

    selection.press({400, 400});
    EXPECT_EQ(selection.outline(), (Rect{400, 400, 0, 0}));
    const auto second = selection.release({450, 420});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->verdict, SelectionResult::Verdict::accepted);
    EXPECT_EQ(second->area, (Rect{400, 400, 50, 20}));
}

TEST(CropSelection, ReleaseWithoutAPressIsIgnored) {
    CropSelection selection;
    EXPECT_FALSE(selection.release({10, 10}).has_value());
    selection.press({0, 0});
    ASSERT_TRUE(selection.release({20, 20}).has_value());
    EXPECT_FALSE(selection.release({40, 40}).has_value());
}

TEST(CropSelection, ADragStaysOnTheMonitorWhereItStarted) {
    // A projector of 1280 x 1024 right of a 1920 x 1080 laptop.
    const Rect projector{1920, 0, 1280, 1024};
    struct BoundedCase {
        const char* name;
        Point from;
        Point to;
        Rect area;
    };
    const std::vector<BoundedCase> cases = {
        {"inside", {2000, 100}, {2500, 600}, {2000, 100, 500, 500}},
        {"onto the laptop", {2100, 100}, {1500, 300}, {1920, 100, 180, 200}},
        {"past the right and bottom edges", {3000, 900}, {3500, 1300}, {3000, 900, 200, 124}},
        {"below the projector, beside the laptop",
         {2000, 1000},
         {2050, 1070},
         {2000, 1000, 50, 24}},
        {"the whole projector, corner to corner", {1919, -5}, {3300, 1100}, projector},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CropSelection selection;
        selection.press(c.from, projector);
        selection.move(c.to);
        EXPECT_EQ(selection.outline(), c.area);
        const auto result = selection.release(c.to);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->area, c.area);
    }
}

TEST(CropSelection, TheNextPressTakesItsOwnMonitor) {
    CropSelection selection;
    selection.press({100, 100}, Rect{0, 0, 1920, 1080});
    selection.release({5000, 5000});
    selection.press({2000, 100}, Rect{1920, 0, 1280, 1024});
    EXPECT_EQ(selection.release({10, 10})->area, (Rect{1920, 10, 80, 90}));
    selection.press({10, 10});
    EXPECT_EQ(selection.release({5000, 5000})->area, (Rect{10, 10, 4990, 4990}));
}

}  // namespace
}  // namespace quillmere
