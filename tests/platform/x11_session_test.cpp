#include "platform/x11_session.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/x11_test_display.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::OwnXvfb;

// xset, as a user would type it, against the test's own server.
void xset(const OwnXvfb& server, const std::string& arguments) {
    const std::string command = "xset -display " + server.display() + " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool becomes(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Each test has a server of its own: blanking the shared one would spoil other suites' grabs.
// It keeps its settings when its last client leaves, as xset does after each command.
OwnXvfb own_server() {
    return OwnXvfb("320x240x24", {"-noreset"});
}

TEST(X11SessionTest, TheServersScreenSaverHidesTheScreenUntilItIsReset) {
    const OwnXvfb server = own_server();
    X11Session session(server.display());
    EXPECT_FALSE(session.screen_hidden());
    xset(server, "s activate");
    EXPECT_TRUE(session.screen_hidden());
    xset(server, "s reset");
    EXPECT_FALSE(session.screen_hidden());
}

TEST(X11SessionTest, AHoldKeepsTheScreenSaverOffUntilItIsReleased) {
    const OwnXvfb server = own_server();
    // The server blanks after one idle second.
    xset(server, "s 1 0");
    X11Session held(server.display());
    held.hold_awake();
    held.hold_awake();
    // Read back by a client that holds nothing.
    X11Session onlooker(server.display());
    EXPECT_FALSE(becomes([&] { return onlooker.screen_hidden(); }, 1500ms))
        << "the screen saver started while held";
    held.release();
    EXPECT_TRUE(becomes([&] { return onlooker.screen_hidden(); }, 3s))
        << "the screen saver never started after the hold ended";
}

TEST(X11SessionTest, ADisplayThatCannotBeReachedHoldsNothingAndShowsTheScreen) {
    X11Session session(":9876");
    session.hold_awake();
    EXPECT_FALSE(session.screen_hidden());
    session.release();
}

}  // namespace
}  // namespace quillmere
