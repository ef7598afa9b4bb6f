// What the loop uploads of a picture that moves: the slide a fade ends on, a bounded number
// of pictures of a video, and never a change inside the program's own windows.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine/scan_loop.h"
#include "tests/engine/scan_loop_fixture.h"
#include "tests/support/webp_decoding.h"

namespace quillmere::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kMoving = "画面仍在变化，等待稳定后再上传";

// The upload's colour at a point of the area, which is scaled to UPLOAD_SIZE.
Rgb uploaded_at(const std::string& webp, int x, int y) {
    const std::optional<DecodedWebp> decoded = decode_webp(webp);
    if (!decoded) {
        ADD_FAILURE() << "not a WebP";
        return {};
    }
    return decoded->pixel(x * decoded->width / kSide, y * decoded->height / kSide);
}

// slide(8) turning into slide(12) over duration, shown at 30 frames a second: rows 8-11 of
// the hash's grid go from black to white.
Picture fade_frame(Clock::duration since_start, std::chrono::milliseconds duration) {
    const auto frame = std::chrono::duration_cast<std::chrono::milliseconds>(since_start) / 33ms;
    const double done =
        std::min(1.0, static_cast<double>(frame * 33) / static_cast<double>(duration.count()));
    Picture picture = slide(8);
    const auto level = static_cast<std::uint8_t>(255 * done);
    picture.fill(Rect{0, 8 * kSide / HASH_SIZE, kSide, 4 * kSide / HASH_SIZE},
                 Rgb{level, level, level});
    return picture;
}

TEST_F(ScanLoopTest, AFadeUploadsTheSlideItEndsOnAndNothingBetween) {
    for (const auto duration : {500ms, 1000ms}) {
        SCOPED_TRACE(duration.count());
        desktop->set_picture(slide(8));
        ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
        ASSERT_TRUE(log->wait_for(kUnchanged8));
        const std::size_t before = server.requests().size();

        const Clock::time_point start = Clock::now();
        desktop->set_grab_hook([desktop = std::weak_ptr<FakeDesktop>(desktop), start, duration] {
            if (const auto shown = desktop.lock()) {
                shown->set_picture(fade_frame(Clock::now() - start, duration));
            }
        });
        ASSERT_TRUE(server.wait_for_requests(before + 1, 5s));
        // No further upload within two scans past the fade's end: the slide is the baseline.
        std::this_thread::sleep_for(duration + 2 * kScanInterval);
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), before + 1);
        EXPECT_EQ(state->last_hash.get(), average_hash(slide(12)));
        // White to within the encoder's error: the fade's last frame but one is 238.
        const Rgb shown =
            uploaded_at(requests.back().parts.at(0).content, kSide / 2, kSide * 5 / 8);
        EXPECT_GE(std::min({shown.r, shown.g, shown.b}), 248);

        desktop->set_grab_hook(nullptr);
        ASSERT_EQ(loop->toggle_run(), ToggleResult::paused);
    }
}

TEST_F(ScanLoopTest, AVideoUploadsAsTheTimingAllows) {
    loop = std::make_unique<ScanLoop>(state, desktop, uploader, nullptr,
                                      SettleTiming{50ms, 300ms, 600ms});
    // A white bar moving down the area at 30 frames a second: no two frames alike.
    const Clock::time_point start = Clock::now();
    desktop->set_grab_hook([desktop = std::weak_ptr<FakeDesktop>(desktop), start] {
        if (const auto shown = desktop.lock()) {
            const auto frame = (Clock::now() - start) / 33ms;
            Picture picture(kSide, kSide);
            picture.fill(Rect{0, static_cast<int>(frame * 7 % kSide), kSide, 40},
                         Rgb{255, 255, 255});
            shown->set_picture(std::move(picture));
        }
    });
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    std::this_thread::sleep_for(2100ms);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::paused);
    ASSERT_TRUE(wait_for_loops_to_end());

    // Due at 0.3 s, then at 0.9, 1.5 and 2.1 s at the most.
    const std::size_t uploads = server.requests().size();
    EXPECT_GE(uploads, 2U);
    EXPECT_LE(uploads, 4U);
    EXPECT_GE(count_of(log->messages(), kMoving), 2U);
    EXPECT_EQ(count_of(log->messages(), kChanged8), uploads);
}

TEST_F(ScanLoopTest, ChangesInsideTheProgramsOwnWindowsUploadNothing) {
    // The window over the bottom half of the area, its preview flashing as a new capture
    // comes in; without the window known, each flash is a change.
    const Rect window{0, kSide / 2, kSide, kSide / 2};
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        state->own_windows.set(known ? std::vector<Rect>{window} : std::vector<Rect>{});
        desktop->set_picture(slide(4));
        const std::size_t before = server.requests().size();
        ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
        ASSERT_TRUE(server.wait_for_requests(before + 1, 5s));
        for (int flash = 0; flash < 3; ++flash) {
            const std::size_t unchanged = count_of(log->messages(), kUnchanged8);
            desktop->draw(window, flash % 2 == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
            ASSERT_TRUE(log->wait_until([&](const std::vector<std::string>& messages) {
                return count_of(messages, kUnchanged8) > unchanged;
            }));
        }
        EXPECT_EQ(server.requests().size() - before, known ? 1U : 4U);
        if (known) {
            // A change outside the window is a change. What goes up has the window black,
            // though it shows white now, and the slide around it as it is.
            desktop->draw(Rect{0, kSide / 4, kSide, kSide / 4}, Rgb{255, 255, 255});
            ASSERT_TRUE(server.wait_for_requests(before + 2, 5s));
            const std::string webp = server.requests().back().parts.at(0).content;
            EXPECT_PRED2(near, uploaded_at(webp, kSide / 2, kSide * 3 / 4), (Rgb{0, 0, 0}));
            EXPECT_PRED2(near, uploaded_at(webp, kSide / 2, kSide * 3 / 8), (Rgb{255, 255, 255}));
        }
        ASSERT_EQ(loop->toggle_run(), ToggleResult::paused);
    }
}

}  // namespace
}  // namespace quillmere::testing
