#include "engine/scan_loop.h"

#include "tests/engine/scan_loop_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST_F(ScanLoopTest, ManualUploadWhileOffWarnsAndCapturesNothing) {
    EXPECT_EQ(loop->manual_upload(), ManualResult::not_running);
    EXPECT_EQ(desktop->grab_count(), 0);
    EXPECT_TRUE(log->lines().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ScanLoopTest, ManualUploadLogsEveryOutcomeAndNeverThrows) {
    struct Case {
        const char* name;
        ServerReply reply;
        bool grab_fails;
        Rect crop;
        std::vector<std::string> expected;
    };
    const Rect whole{0, 0, kSide, kSide};
    const std::vector<Case> cases = {
        {"success",
         answer(R"({"code": 0, "url": "http://x/1.webp"})"),
         false,
         whole,
         {"手动触发上传", "✅手动上传成功 http://x/1.webp"}},
        {"code other than 0",
         answer(R"({"code": 5, "msg": "no"})"),
         false,
         whole,
         {"手动触发上传", "⚠️手动上传结果：{'code': 5, 'msg': 'no'}"}},
        {"reply not an object",
         answer("[1, 2]"),
         false,
         whole,
         {"手动触发上传", "⚠️手动上传结果：[1, 2]"}},
        {"capture fails",
         {},
         true,
         whole,
         {"截图异常：display gone", "手动上传失败：截图获取为空"}},
    };
    hold_loop();
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(gate->wait_for_waiter(10s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_reply(c.reply);
        desktop->fail_grabs(c.grab_fails ? std::optional<std::string>("display gone")
                                         : std::nullopt);
        state->crop_area.set(c.crop);
        const std::size_t before = log->messages().size();

        EXPECT_EQ(loop->manual_upload(), ManualResult::done);

        const std::vector<std::string> messages = log->messages();
        std::vector<std::string> logged(messages.begin() + static_cast<long>(before),
                                        messages.end());
        logged.erase(
            std::remove_if(logged.begin(), logged.end(),
                           [](const std::string& m) { return starts_with(m, "接口原始返回："); }),
            logged.end());
        EXPECT_EQ(logged, c.expected);
    }
}

TEST_F(ScanLoopTest, AFailureToResizeInAManualUploadIsLoggedAsItsResult) {
    hold_loop();
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    ASSERT_TRUE(gate->wait_for_waiter(10s));
    // A desktop that hands back an empty picture leaves the resize nothing to scale.
    desktop->set_grab_result(Picture());

    EXPECT_EQ(loop->manual_upload(), ManualResult::done);

    const std::vector<std::string> messages = log->messages();
    ASSERT_EQ(messages.size(), 3U) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[1], "手动触发上传");
    EXPECT_TRUE(starts_with(messages[2], "⚠️手动上传结果：")) << messages[2];
    EXPECT_GT(messages[2].size(), std::string("⚠️手动上传结果：").size());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ScanLoopTest, AfterAManualSuccessAnUnchangedScreenIsBelowTheThreshold) {
    hold_loop();
    ASSERT_EQ(loop->toggle_run(), ToggleResult::started);
    // The loop has cleared the baseline and waits in its first grab.
    ASSERT_TRUE(gate->wait_for_waiter(10s));

    ASSERT_EQ(loop->manual_upload(), ManualResult::done);
    ASSERT_TRUE(log->wait_for("✅手动上传成功 http://127.0.0.1/ok"));
    gate->open();

    ASSERT_TRUE(log->wait_for(kUnchanged8));
    EXPECT_EQ(count_of(log->messages(), kChanged8), 0U);
    EXPECT_EQ(server.requests().size(), 1U);
}

}  // namespace
}  // namespace quillmere
