// When a change's picture goes up: two grabs in a row that agree, or a moving picture as the
// timing allows.
#include "engine/settle.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using Step = SettleGate::Step;
using Clock = SettleGate::Clock;

const SettleTiming kTiming{100ms, 2000ms, 6000ms};

struct Grab {
    std::chrono::milliseconds at;  // since the change was seen
    bool agrees;
    Step expected;
};

struct Case {
    const char* name;
    std::chrono::milliseconds scan_time;  // each scan may grab for this long
    std::vector<std::vector<Grab>> scans;
};

TEST(SettleGate, DecidesEachGrabOfAChange) {
    const std::vector<Case> cases{
        {"a slide that holds still goes up at the first agreeing grab",
         200ms,
         {{{0ms, false, Step::grab_again}, {100ms, true, Step::upload}}}},
        {"a fade is grabbed again until it ends",
         2000ms,
         {{{0ms, false, Step::grab_again},
           {100ms, false, Step::grab_again},
           {200ms, false, Step::grab_again},
           {300ms, true, Step::upload}}}},
        {"a change longer than a scan waits for the next scan and goes on there",
         200ms,
         {{{0ms, false, Step::grab_again},
           {100ms, false, Step::grab_again},
           {200ms, false, Step::wait}},
          {{500ms, false, Step::grab_again}, {600ms, true, Step::upload}}}},
        {"a moving picture goes up after 2 s, then once every 6 s",
         200ms,
         {{{0ms, false, Step::grab_again},
           {100ms, false, Step::grab_again},
           {200ms, false, Step::wait}},
          {{1900ms, false, Step::grab_again}, {2000ms, false, Step::upload}},
          {{2300ms, false, Step::wait}},
          {{7900ms, false, Step::wait}},
          {{8000ms, false, Step::upload}},
          {{8300ms, false, Step::wait}},
          {{8600ms, true, Step::upload}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettleGate gate(kTiming);
        const Clock::time_point start{};
        for (const std::vector<Grab>& scan : c.scans) {
            const Clock::time_point scan_start = start + scan.front().at;
            gate.change_seen(scan_start);
            for (const Grab& grab : scan) {
                SCOPED_TRACE(grab.at.count());
                EXPECT_EQ(gate.after_grab(grab.agrees, start + grab.at, scan_start + c.scan_time),
                          grab.expected);
            }
        }
    }
}

TEST(SettleGate, AChangeThatSettledOrWentAwayStartsAfresh) {
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled);
        SettleGate gate(kTiming);
        const Clock::time_point start{};
        gate.change_seen(start);
        EXPECT_EQ(gate.after_grab(false, start + 2500ms, start + 2600ms), Step::upload);
        if (settled) {
            EXPECT_EQ(gate.after_grab(true, start + 2600ms, start + 2700ms), Step::upload);
        } else {
            gate.reset();
        }
        // A new change 1 s later: no moving upload is due until it too has lasted 2 s.
        gate.change_seen(start + 3600ms);
        EXPECT_EQ(gate.after_grab(false, start + 3700ms, start + 5600ms), Step::grab_again);
        EXPECT_EQ(gate.after_grab(false, start + 5500ms, start + 5600ms), Step::grab_again);
        EXPECT_EQ(gate.after_grab(false, start + 5600ms, start + 5600ms), Step::upload);
    }
}

Picture striped(int width, int height, Rgb colour) {
    Picture picture(width, height);
    picture.fill(Rect{0, 0, width, height / 2}, colour);
    return picture;
}

TEST(RowPrints, AgreeOnlyWithTheSamePixelsAtTheSameSize) {
    RowPrints prints;
    const Picture first = striped(33, 10, Rgb{200, 10, 10});
    EXPECT_FALSE(prints.update(PictureRows(first))) << "nothing to agree with yet";
    EXPECT_TRUE(prints.update(PictureRows(first)));

    // One level of one channel of the last pixel of a width that is no multiple of 8 bytes.
    Picture nudged = first;
    nudged.fill(Rect{32, 9, 1, 1}, Rgb{0, 0, 1});
    EXPECT_FALSE(prints.update(PictureRows(nudged)));
    EXPECT_TRUE(prints.update(PictureRows(nudged)));

    // The same rows again, as bands grabbed anew: they agree; a band that differs does not.
    PictureRows bands;
    bands.reset(nudged.size());
    bands.add_band(2, 1) = nudged.cut(Rect{0, 2, 33, 1});
    EXPECT_TRUE(prints.update(bands));
    bands.reset(nudged.size());
    bands.add_band(7, 2) = first.cut(Rect{0, 7, 33, 2});
    EXPECT_TRUE(prints.update(bands)) << "rows 7-8 of both are black";
    bands.reset(nudged.size());
    bands.add_band(9, 1) = first.cut(Rect{0, 9, 33, 1});
    EXPECT_FALSE(prints.update(bands));

    EXPECT_FALSE(prints.update(PictureRows(striped(34, 10, Rgb{200, 10, 10}))));
    prints.clear();
    EXPECT_FALSE(prints.update(PictureRows(first)));
}

}  // namespace
}  // namespace quillmere
