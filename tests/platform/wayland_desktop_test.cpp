// The Wayland desktop against a real compositor, PipeWire and screen-cast portal, which
// scripts/wayland_session.sh starts; scripts/test.sh wayland runs this suite inside one.
#include "platform/wayland_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/decode.h>

#include "engine/scan_loop.h"
#include "engine/upload_client.h"
#include "platform/desktop_factory.h"
#include "platform/restore_token.h"
#include "tests/platform/wayland_desktop_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"

namespace quillmere {
namespace {

using namespace wayland_session;

using testing::HttpTestServer;
using testing::LogRecorder;

const std::string kRefused =
    "未获得屏幕共享许可（用户取消了授权），不截图也不上传；下次启动时会再次询问";
const std::string kNoPortalPrefix =
    "没有可用的屏幕共享门户（org.freedesktop.portal.ScreenCast），无法截图，不会上传：";

TEST_F(WaylandDesktopTest, GrabsShowTheColoursOfANativeWaylandWindow) {
    ColourPanel panel(kFirst);
    WaylandDesktop desktop(token_path);
    ASSERT_EQ(desktop.failure(), "");
    const Size size = output_size();
    EXPECT_EQ(desktop.size(), size);
    ASSERT_TRUE(grabs_show(desktop, panel, kFirst));

    // A box across the middle has the four colours around its own centre.
    const Picture middle = desktop.grab(Rect{size.width / 2 - 20, size.height / 2 - 10, 40, 20});
    ASSERT_EQ(middle.size(), (Size{40, 20}));
    EXPECT_EQ(middle.pixel(0, 0), kFirst[0]);
    EXPECT_EQ(middle.pixel(39, 0), kFirst[1]);
    EXPECT_EQ(middle.pixel(0, 19), kFirst[2]);
    EXPECT_EQ(middle.pixel(39, 19), kFirst[3]);

    // Whatever lies off the output is black, the rest as on screen.
    const Picture corner = desktop.grab(Rect{size.width - 10, size.height - 10, 20, 20});
    EXPECT_EQ(corner.pixel(5, 5), kFirst[3]);
    EXPECT_EQ(corner.pixel(15, 15), (Rgb{0, 0, 0}));
    EXPECT_EQ(corner.pixel(5, 15), (Rgb{0, 0, 0}));

    // The portal offers a hidden pointer, so there is nothing to paint over.
    EXPECT_EQ(desktop.cursor_mode(), CursorMode::hidden);
    EXPECT_EQ(desktop.pointer(), std::nullopt);
}

// The pointer resting on the slide, with the box ticked and unticked. The portal here offers
// no metadata cursor, so the stream leaves the pointer out and nothing can draw it in; what
// must hold is that no square is painted where the picture holds no pointer.
TEST_F(WaylandDesktopTest, ThePointerRestingOnTheSlideIsNeverPaintedOver) {
    ColourPanel panel(kFirst);
    WaylandDesktop desktop(token_path);
    ASSERT_EQ(desktop.failure(), "");
    ASSERT_TRUE(grabs_show(desktop, panel, kFirst));
    const Size size = output_size();
    const Point rest{size.width / 4, size.height / 4};
    const std::string command =
        "swaymsg -q seat seat0 cursor set " + std::to_string(rest.x) + " " + std::to_string(rest.y);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    AppState state;
    const Rect around{rest.x - 40, rest.y - 40, 80, 80};
    state.crop_area.set(around);
    Picture quadrant(around.width, around.height);
    quadrant.fill(Rect{0, 0, around.width, around.height}, kFirst[0]);
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "ticked" : "unticked");
        state.hide_cursor_var.set(hide);
        const std::optional<Picture> captured = capture_screen(desktop, state);
        ASSERT_TRUE(captured.has_value());
        EXPECT_EQ(*captured, quadrant);
    }
    EXPECT_EQ(desktop.pointer(), std::nullopt);
    EXPECT_EQ(desktop.pointer_image(), std::nullopt);
}

TEST_F(WaylandDesktopTest, TheFactoryPicksWaylandInAWaylandSession) {
    // Its closing after the desktop's draws, which ends the cast's frame in flight at once.
    ColourPanel panel(kFirst);
    EXPECT_EQ(session_kind(), SessionKind::wayland);
    const std::unique_ptr<Desktop> desktop = make_desktop();
    ASSERT_NE(dynamic_cast<WaylandDesktop*>(desktop.get()), nullptr);
    EXPECT_EQ(desktop->size(), output_size());
}

TEST_F(WaylandDesktopTest, TheWatchSaysUnchangedUntilTheScreenChanges) {
    ColourPanel panel(kFirst);
    WaylandDesktop desktop(token_path);
    ASSERT_TRUE(grabs_show(desktop, panel, kFirst));
    const std::unique_ptr<ChangeWatch> watch = desktop.watch_changes();
    ASSERT_NE(watch, nullptr);
    const Rect whole{0, 0, output_size().width, output_size().height};
    // Frames still on their way from the first drawing end within a moment.
    ASSERT_TRUE(eventually([&] {
        watch->start(whole);
        desktop.grab(whole);
        // Quiet for 300 ms: some twenty frames at the compositor's 60 a second.
        std::this_thread::sleep_for(300ms);
        return watch->changed_rows() == RowSpans{};
    }));

    // A new frame may differ anywhere.
    panel.show(kSecond);
    ASSERT_TRUE(eventually([&] { return !watch->changed_rows().has_value(); }));
    ASSERT_TRUE(grabs_show(desktop, panel, kSecond));
}

TEST_F(WaylandDesktopTest, ConsentIsRestoredFromTheSavedToken) {
    ColourPanel panel(kFirst);
    {
        WaylandDesktop first(token_path);
        ASSERT_EQ(first.failure(), "");
    }
    const std::string token = read_restore_token(token_path);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(std::filesystem::status(token_path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // From now on the portal would refuse anyone it has to ask.
    restart_portal_backend("refuse");
    struct Restore {
        ~Restore() { restart_portal_backend("none"); }
    } restore;

    WaylandDesktop restored(token_path);
    EXPECT_EQ(restored.failure(), "");
    EXPECT_TRUE(grabs_show(restored, panel, kFirst));
    EXPECT_FALSE(read_restore_token(token_path).empty());

    const std::filesystem::path no_token = token_dir / "none" / "screencast-restore-token";
    WaylandDesktop asked(no_token);
    EXPECT_EQ(asked.failure(), kRefused);
}

TEST_F(WaylandDesktopTest, TheScanLoopUploadsAChangeOfTheScreen) {
    ColourPanel panel(kFirst);
    auto desktop = std::make_shared<WaylandDesktop>(token_path);
    ASSERT_EQ(desktop->failure(), "");
    ASSERT_TRUE(grabs_show(*desktop, panel, kFirst));

    HttpTestServer server;
    auto state = std::make_shared<AppState>();
    const auto log = LogRecorder::attach(*state);
    state->url_var.set(server.url());
    state->interval_var.set(0.2);
    state->crop_area.set(Rect{0, 0, output_size().width, output_size().height});
    auto uploader = std::make_shared<UploadClient>(*state, UploadOptions{});
    ScanLoop loop(state, desktop, uploader, nullptr);

    ASSERT_EQ(loop.toggle_run(), ToggleResult::started);
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    panel.show(kSecond);
    ASSERT_TRUE(server.wait_for_requests(2, 10s));
    loop.stop();

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2U);
    ASSERT_EQ(requests[1].parts.size(), 1U);
    const std::string& webp = requests[1].parts[0].content;
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t, decltype(&WebPFree)> rgb(
        WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &width,
                      &height),
        &WebPFree);
    ASSERT_NE(rgb, nullptr);
    const Picture uploaded(width, height,
                           std::vector<std::uint8_t>(rgb.get(), rgb.get() + width * height * 3));
    EXPECT_TRUE(shows(uploaded, kSecond, 24));
    EXPECT_TRUE(log->wait_for("画面变化超过阈值8，执行自动上传", 2, 1s));
}

TEST_F(WaylandDesktopTest, ARefusedDialogIsLoggedAndNothingIsUploaded) {
    restart_portal_backend("refuse");
    struct Restore {
        ~Restore() { restart_portal_backend("none"); }
    } restore;

    auto desktop = std::make_shared<WaylandDesktop>(token_path);
    EXPECT_EQ(desktop->failure(), kRefused);
    EXPECT_THROW(desktop->size(), ScreenCastError);
    EXPECT_EQ(desktop->pointer(), std::nullopt);

    HttpTestServer server;
    auto state = std::make_shared<AppState>();
    const auto log = LogRecorder::attach(*state);
    state->url_var.set(server.url());
    state->interval_var.set(0.2);
    state->crop_area.set(Rect{0, 0, 100, 100});
    auto uploader = std::make_shared<UploadClient>(*state, UploadOptions{});
    ScanLoop loop(state, desktop, uploader, nullptr);
    ASSERT_EQ(loop.toggle_run(), ToggleResult::started);
    EXPECT_TRUE(log->wait_for("截图异常：" + kRefused, 2));
    loop.stop();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(token_path));
}

// The portal's backend going away ends the stream, and PipeWire frees its buffers, the one
// held for grabs among them: grabs then say so, and the desktop still lets go cleanly.
TEST_F(WaylandDesktopTest, AStreamEndedByThePortalFailsGrabsAndLetsGoCleanly) {
    ColourPanel panel(kFirst);
    auto desktop = std::make_unique<WaylandDesktop>(token_path);
    ASSERT_EQ(desktop->failure(), "");
    ASSERT_TRUE(grabs_show(*desktop, panel, kFirst));

    restart_portal_backend("none");
    std::string failure;
    ASSERT_TRUE(eventually([&] {
        try {
            desktop->grab(Rect{0, 0, 10, 10});
            return false;
        } catch (const ScreenCastError& error) {
            failure = error.what();
            return true;
        }
    }));
    EXPECT_NE(failure.find("屏幕共享"), std::string::npos) << failure;
    desktop.reset();
}

// A private bus on which nothing offers the portal, for as long as it lives. The daemon is a
// child of the test's own, so it is gone, and its socket with it, before the folder goes.
class BusWithoutPortal {
  public:
    explicit BusWithoutPortal(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        const std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:dir=" << dir.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon_.emplace("/usr/bin/dbus-daemon",
                        std::vector<std::string>{"--nofork", "--print-address=1",
                                                 "--config-file=" + config.string()},
                        testing::ChildProcess::Streams::apart);
        if (daemon_->wait_for_output("\n", 5s)) {
            const std::string output = daemon_->output();
            address_ = output.substr(0, output.find('\n'));
        }
    }
    const std::string& address() const { return address_; }

  private:
    std::optional<testing::ChildProcess> daemon_;
    std::string address_;
};

TEST_F(WaylandDesktopTest, WithoutAPortalTheReasonIsGiven) {
    BusWithoutPortal bus(token_dir / "bus");
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const std::string session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    struct Case {
        const char* name;
        std::string address;
        std::string detail;  // part of the reason
    };
    const std::vector<Case> cases = {
        {"bus without the portal", bus.address(), "org.freedesktop.portal.Desktop"},
        {"no bus at all", "unix:path=" + (token_dir / "no-such-bus").string(),
         "没有 D-Bus 会话总线"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
        WaylandDesktop desktop(token_path);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session_bus.c_str(), 1);
        EXPECT_EQ(desktop.failure().rfind(kNoPortalPrefix, 0), 0U) << desktop.failure();
        EXPECT_NE(desktop.failure().find(c.detail), std::string::npos) << desktop.failure();
        try {
            desktop.grab(Rect{0, 0, 10, 10});
            ADD_FAILURE() << "a grab without a portal succeeded";
        } catch (const ScreenCastError& error) {
            EXPECT_EQ(error.what(), desktop.failure());
        }
    }
}

}  // namespace
}  // namespace quillmere
