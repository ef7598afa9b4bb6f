#include "platform/screencast_portal.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Metadata lets the pointer be drawn in or left out at each capture; hidden can only leave it
// out; embedded can only paint over it.
TEST(ScreenCastPortalTest, ThePointerComesApartFromThePictureWheneverThePortalAllows) {
    struct Case {
        std::uint32_t available;
        CursorMode picked;
    };
    const std::vector<Case> cases = {
        {1 | 2 | 4, CursorMode::metadata}, {1, CursorMode::hidden},
        {2 | 4, CursorMode::metadata},     {1 | 2, CursorMode::hidden},
        {2, CursorMode::embedded},         {0, CursorMode::embedded},
        {4, CursorMode::metadata},         {1 | 4, CursorMode::metadata},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(pick_cursor_mode(c.available), c.picked);
    }
}

}  // namespace
}  // namespace quillmere
