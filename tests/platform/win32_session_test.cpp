#include "platform/win32_session.h"

#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

// SetThreadExecutionState answers with the state it replaces: the hold as the system keeps it.
EXECUTION_STATE held_state() {
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}

TEST(Win32SessionTest, TheHoldKeepsTheDisplayAndTheSystemAwakeUntilReleased) {
    Win32Session session;
    std::thread loop([&] {
        session.hold_awake();
        EXPECT_EQ(held_state() & kAwake, kAwake);
        session.hold_awake();
        EXPECT_EQ(held_state() & kAwake, kAwake);
        session.release();
        EXPECT_EQ(held_state() & kAwake, ES_CONTINUOUS);
    });
    loop.join();
}

TEST(Win32SessionTest, AnUnlockedDesktopWithoutAScreenSaverIsShown) {
    Win32Session session;
    EXPECT_FALSE(session.screen_hidden());
}

}  // namespace
}  // namespace quillmere
