#include "platform/screensaver_bus.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;

// The test desktop's session bus has no screen saver on it; a bus that cannot be reached is
// the other case a user's session may have. Either way a scan must neither wait nor pause.
TEST(ScreenSaverBusTest, WithoutAScreenSaverNothingWaitsAndTheScreenCountsAsShown) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus != nullptr && *bus != '\0')
        << "no session bus: DBUS_SESSION_BUS_ADDRESS is not set (run under with_desktop.sh)";
    for (const std::optional<std::string>& address :
         {std::optional<std::string>(bus),
          std::optional<std::string>("unix:path=/nonexistent/quillmere-test-bus")}) {
        SCOPED_TRACE(*address);
        const ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
        const auto start = std::chrono::steady_clock::now();
        ScreenSaverBus screen_saver;
        screen_saver.hold_awake();
        EXPECT_FALSE(screen_saver.screen_hidden());
        screen_saver.release();
        EXPECT_FALSE(screen_saver.screen_hidden());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

}  // namespace
}  // namespace quillmere
