#include "platform/desktop_factory.h"

#include <memory>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32_desktop.h"

namespace quillmere {
namespace {

TEST(DesktopFactoryTest, PicksTheGdiDesktopOnWindows) {
    const std::unique_ptr<Desktop> desktop = make_desktop();
    ASSERT_NE(desktop, nullptr);
    EXPECT_NE(dynamic_cast<Win32Desktop*>(desktop.get()), nullptr);
    EXPECT_EQ(desktop->size(),
              (Size{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)}));
}

}  // namespace
}  // namespace quillmere
