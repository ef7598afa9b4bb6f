#include "engine/row_spans.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(RowSpansTest, KeepsSortedSpansThatNeitherOverlapNorTouch) {
    struct Case {
        const char* what;
        std::vector<RowSpan> added;
        std::vector<RowSpan> expected;
    };
    for (const Case& c : {
             Case{"nothing", {}, {}},
             Case{"an empty span is no span", {{5, 5}, {7, 3}}, {}},
             Case{"apart, added out of order",
                  {{20, 30}, {0, 5}, {10, 12}},
                  {{0, 5}, {10, 12}, {20, 30}}},
             Case{"touching ones join", {{0, 5}, {5, 9}}, {{0, 9}}},
             Case{"overlapping ones join", {{3, 8}, {0, 4}}, {{0, 8}}},
             Case{"one inside another", {{0, 10}, {2, 3}}, {{0, 10}}},
             Case{"one across several",
                  {{0, 2}, {4, 6}, {8, 10}, {20, 21}, {1, 9}},
                  {{0, 10}, {20, 21}}},
         }) {
        SCOPED_TRACE(c.what);
        RowSpans rows;
        for (const RowSpan& span : c.added) {
            rows.add(span.top, span.bottom);
        }
        EXPECT_EQ(rows.spans(), c.expected);
        EXPECT_EQ(rows.empty(), c.expected.empty());
    }
}

TEST(RowSpansTest, TellsWhetherAnyOfSomeRowsIsIn) {
    const RowSpans rows{{10, 20}, {30, 31}};
    struct Case {
        int top;
        int bottom;
        bool touches;
    };
    for (const Case& c :
         {Case{0, 10, false}, Case{0, 11, true}, Case{19, 25, true}, Case{20, 30, false},
          Case{30, 31, true}, Case{31, 100, false}, Case{15, 15, false}, Case{0, 100, true}}) {
        SCOPED_TRACE(std::to_string(c.top) + "-" + std::to_string(c.bottom));
        EXPECT_EQ(rows.touches(c.top, c.bottom), c.touches);
    }
}

TEST(RowSpansTest, TellsWhetherAllOfSomeRowsAreIn) {
    const RowSpans rows{{10, 20}, {21, 30}};
    struct Case {
        int top;
        int bottom;
        bool holds;
    };
    for (const Case& c :
         {Case{10, 20, true}, Case{12, 13, true}, Case{9, 12, false}, Case{19, 22, false},
          Case{21, 30, true}, Case{25, 31, false}, Case{50, 50, true}}) {
        SCOPED_TRACE(std::to_string(c.top) + "-" + std::to_string(c.bottom));
        EXPECT_EQ(rows.holds(c.top, c.bottom), c.holds);
    }
}

}  // namespace
}  // namespace quillmere
