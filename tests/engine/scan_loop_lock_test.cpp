#include <atomic>
#include <stdexcept>

#include "engine/scan_loop.h"
#include "tests/engine/scan_loop_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

const std::string kHidden = "屏幕已锁定或屏保已启动，暂停自动上传";
const std::string kShownAgain = "屏幕已恢复，继续自动上传";

// A session whose lock the test sets, counting holds and releases as a screen saver would.
class TestSession final : public SessionGuard {
  public:
    void hold_awake() override { holds_ += held_.exchange(true) ? 0 : 1; }
    void release() override { held_ = false; }
    bool screen_hidden() override {
        ++asked_;
        if (fails_) {
            throw std::runtime_error("no answer");
        }
        return hidden_;
    }

    std::atomic<bool> hidden_{false};
    std::atomic<bool> fails_{false};
    std::atomic<bool> held_{false};
    std::atomic<int> holds_{0};
    // Each scan asks once.
    std::atomic<int> asked_{0};
};

class LockedScreenTest : public ScanLoopTest {
  protected:
    // Waits until the loop has scanned twice more.
    bool wait_for_two_scans() {
        const int asked = session.asked_;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (session.asked_ < asked + 2) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    void SetUp() override {
        ScanLoopTest::SetUp();
        desktop->set_session(&session);
    }
    void TearDown() override {
        ScanLoopTest::TearDown();
        ASSERT_TRUE(wait_for_loops_to_end());
    }

    TestSession session;
};

TEST_F(LockedScreenTest, TheScreenIsHeldAwakeWhileMonitoringAndLetGoOnPause) {
    EXPECT_FALSE(session.held_);
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    EXPECT_TRUE(session.held_);
    loop->toggle_run();
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (session.held_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(session.held_) << "released once the loop ends";
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    EXPECT_TRUE(session.held_);
    EXPECT_EQ(session.holds_, 2);
}

TEST_F(LockedScreenTest, WhileLockedNothingIsUploadedAndAfterwardsTheNextScanGoesOnAsUsual) {
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess));
    ASSERT_TRUE(log->wait_for(kUnchanged8));

    // The lock screen comes up: a picture quite unlike the slide.
    session.hidden_ = true;
    desktop->set_picture(slide(14));
    ASSERT_TRUE(log->wait_for(kHidden));
    const int grabs = desktop->grab_count();
    ASSERT_TRUE(wait_for_two_scans());
    EXPECT_EQ(desktop->grab_count(), grabs) << "no scan grabs while locked";
    EXPECT_EQ(server.requests().size(), 1U);

    // Unlocked on the same slide as before: nothing new to upload.
    desktop->set_picture(slide(8));
    session.hidden_ = false;
    ASSERT_TRUE(log->wait_until(
        [](const auto& messages) { return logged_after(messages, kShownAgain, 0, kUnchanged8); }));
    // Then the next slide goes up as usual.
    desktop->set_picture(slide(13));
    ASSERT_TRUE(log->wait_for(kAutoSuccess, 2));
    const std::vector<std::string> messages = log->messages();
    EXPECT_EQ(count_of(messages, kHidden), 1U) << "one line for each change";
    EXPECT_EQ(count_of(messages, kShownAgain), 1U);
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST_F(LockedScreenTest, ASessionThatCannotAnswerIsTakenToBeAsItWas) {
    session.fails_ = true;
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(log->wait_for(kAutoSuccess)) << "never answered: the screen is taken as shown";
    session.fails_ = false;
    session.hidden_ = true;
    ASSERT_TRUE(log->wait_for(kHidden));
    session.fails_ = true;
    ASSERT_TRUE(wait_for_two_scans());
    session.hidden_ = false;
    session.fails_ = false;
    ASSERT_TRUE(log->wait_for(kShownAgain));
    const std::vector<std::string> messages = log->messages();
    EXPECT_EQ(count_of(messages, kHidden), 1U);
    EXPECT_EQ(server.requests().size(), 1U);
}

}  // namespace
}  // namespace quillmere
