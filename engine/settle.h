#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/picture.h"
#include "engine/picture_rows.h"

namespace quillmere {

// How long a change is watched before its picture goes up. The figures behind them are in
// docs/settle.md.
struct SettleTiming {
    // Between two grabs that must agree: longer than a frame of any animation or video played
    // at 10 frames a second or more, so that two grabs of a moving picture never fall on one
    // frame, and short against the smallest scan interval.
    std::chrono::milliseconds regrab{100};
    // A picture still moving after this long (video) goes up as it is ...
    std::chrono::milliseconds moving_upload_after{2000};
    // ... and then at most this often while it keeps moving.
    std::chrono::milliseconds moving_upload_every{6000};
};

// Whether two grabs of one area are the same picture: a fingerprint of every row of the last
// one, updated from the rows grabbed anew.
class RowPrints {
  public:
    // Takes in rows' bands; true when each is as in the picture before, which had this size.
    bool update(const PictureRows& rows);
    void clear();

  private:
    Size size_;
    std::vector<std::uint64_t> prints_;
};

// Decides, grab by grab, when the picture of a change is to be uploaded: once two grabs in a
// row agree, or, for a picture that keeps moving, as the timing allows. Times come from the
// caller, so the decisions are plain arithmetic on them.
class SettleGate {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Step { upload, grab_again, wait };

    explicit SettleGate(SettleTiming timing = {}) : timing_(timing) {}

    const SettleTiming& timing() const { return timing_; }
    // A scan's picture differs from the baseline at now; a change begins unless one is under
    // way.
    void change_seen(Clock::time_point now);
    // What follows a grab at now of a change: agrees tells whether it equals the grab before.
    // Until a moving picture has gone up, grabs again while a further grab fits before
    // deadline, the end of this scan's share of time; otherwise the scan waits for the next.
    Step after_grab(bool agrees, Clock::time_point now, Clock::time_point deadline);
    // The picture settled or the change went away: the next change starts afresh.
    void reset();

  private:
    SettleTiming timing_;
    std::optional<Clock::time_point> change_began_;
    std::optional<Clock::time_point> moving_uploaded_;
};

}  // namespace quillmere
