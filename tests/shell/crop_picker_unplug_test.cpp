// Monitors that come and go: the projector unplugged with xrandr while the overlay is open
// and while monitoring, and plugged back in.

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QPointer>
#include <QScreen>

#include "tests/shell/monitors_fixture.h"

namespace quillmere::testing {
namespace {

// Unplugging the projector with xrandr, and plugging it back in. xrandr moves what is left to
// the desktop's origin: a laptop right of or below the projector changes its place.
class UnplugTest : public MonitorsTest {
  protected:
    void TearDown() override {
        plug_in();
        MonitorsTest::TearDown();
    }
    void unplug() {
        ASSERT_TRUE(run("xrandr", {"--output", PROJECTOR, "--off"}));
        ASSERT_TRUE(wait_until([] { return screen_named(PROJECTOR) == nullptr; }));
    }
    void plug_in() {
        if (screen_named(PROJECTOR) != nullptr) return;
        const auto at = [](const Rect& r) {
            return QStringLiteral("%1x%2").arg(r.left).arg(r.top);
        };
        ASSERT_TRUE(run("xrandr", {"--output", LAPTOP, "--pos", at(laptop_), "--output", PROJECTOR,
                                   "--mode", mode_of(projector_), "--pos", at(projector_)}));
        ASSERT_TRUE(wait_until([] { return screen_named(PROJECTOR) != nullptr; }));
    }
    // Where the laptop is once the projector is gone.
    Rect laptop_alone() {
        const std::vector<MonitorPlace> monitors = desktop_.monitors();
        EXPECT_EQ(monitors.size(), 1u);
        return monitors.empty() ? Rect{} : monitors.front().area;
    }
};

TEST_F(UnplugTest, TheProjectorsOverlayClosesAndTheLaptopsKeepsWorking) {
    QPointer<CropPicker> picker = open_overlay(centre(laptop_));
    ASSERT_FALSE(picker.isNull());
    ASSERT_EQ(picker->overlays().size(), 2u);
    unplug();
    const Rect laptop = laptop_alone();
    ASSERT_TRUE(wait_until([&] {
        return picker && picker->overlays().size() == 1 &&
               picker->overlays().front()->monitor() == laptop;
    }));
    const CropOverlay* left = picker->overlays().front();
    EXPECT_EQ(left->monitor_screen(), screen_named(LAPTOP));
    EXPECT_TRUE(wait_until([&] { return screen_box(*left) == to_qrect(laptop); }))
        << "the laptop's overlay is not where the laptop is now";

    const QPoint from = centre(laptop) - QPoint(100, 80);
    const QPoint to = centre(laptop) + QPoint(151, 99);
    ASSERT_TRUE(wait_until([&] { return picker && picker->overlays().front()->isActiveWindow(); }));
    BoxAnswerer boxes;
    ASSERT_TRUE(testing::xdotool_drag(from.x(), from.y(), to.x(), to.y()));
    ASSERT_TRUE(wait_until([&] { return picker.isNull() || !boxes.seen().empty(); }));
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(state_->crop_area.get(), (Rect{from.x(), from.y(), 251, 179}));
}

TEST_F(UnplugTest, AnAreaLeftOffEveryScreenIsToldOnceAndUploadsResumeWhenItReturns) {
    // The window sits on the projector, the area is the projector.
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    const QRect projector_units = screen_named(PROJECTOR)->availableGeometry();
    window_->move(projector_units.topLeft() + QPoint(20, 20));
    ASSERT_TRUE(wait_until([&] { return window_->screen() == screen_named(PROJECTOR); }));
    QPointer<CropPicker> picker = open_overlay(centre(projector_));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
    ASSERT_EQ(state_->crop_area.get(), projector_);

    HttpTestServer server;
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    const QString gone = QStringLiteral("] 截取范围已不在任何屏幕上");
    unplug();
    // Where the laptop moved over the projector's old place, the area is on a screen still.
    const Rect laptop = laptop_alone();
    const Rect shared = overlap(laptop, projector_);
    const int told = shared.width > 0 && shared.height > 0 ? 0 : 1;
    // The window comes onto the laptop.
    EXPECT_TRUE(wait_until([&] {
        return screen_named(LAPTOP)->availableGeometry().contains(window_->frameGeometry());
    })) << window_->frameGeometry().x()
        << "," << window_->frameGeometry().y();
    if (told == 1) {
        EXPECT_TRUE(wait_until([&] { return log_text().contains(gone); }));
    }
    // Past the unplug's last layout steps and each one's settle: still no second line.
    QTest::qWait(4 * SCREEN_SETTLE_MS);
    EXPECT_EQ(log_text().count(gone), told);

    plug_in();
    slides_[1] = std::make_unique<SlideWindow>(screen_named(PROJECTOR));
    ASSERT_TRUE(slides_[1]->show_and_wait(11));
    EXPECT_TRUE(upload_matches_screen(server, server.requests().size()));
    EXPECT_EQ(log_text().count(gone), told);
}

}  // namespace
}  // namespace quillmere::testing
