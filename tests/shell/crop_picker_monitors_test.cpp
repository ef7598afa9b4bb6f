// The crop picker on a desk of two monitors (see monitors_fixture.h). What is checked is
// what a person sees: the logged rectangle, the uploaded picture against what the monitor
// showed, and the screen itself.

#include <vector>

#include <gtest/gtest.h>
#include <QPointer>
#include <QScreen>

#include "tests/shell/monitors_fixture.h"

namespace quillmere::testing {
namespace {

TEST_F(MonitorsTest, TheBackendListsEachRandRMonitorInDesktopPixels) {
    const std::vector<MonitorPlace> monitors = desktop_.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (MonitorPlace{LAPTOP, laptop_, Point{laptop_.left, laptop_.top}, true}));
    EXPECT_EQ(monitors[1],
              (MonitorPlace{PROJECTOR, projector_, Point{projector_.left, projector_.top}, false}));
}

TEST_F(MonitorsTest, EveryMonitorIsCoveredAndDimmedWithTheBannerUnderThePointer) {
    QPointer<CropPicker> picker = open_overlay(centre(projector_));
    ASSERT_FALSE(picker.isNull());
    ASSERT_EQ(picker->overlays().size(), 2u);
    const QImage screen = to_qimage(desktop_.grab_whole()).convertToFormat(QImage::Format_RGB32);
    const QImage frozen = darkened(picker->desktop_picture());
    for (const CropOverlay* overlay : picker->overlays()) {
        const Rect monitor = overlay->monitor();
        SCOPED_TRACE(overlay->monitor_screen()->name().toStdString());
        EXPECT_TRUE(monitor == laptop_ || monitor == projector_);
        // The window covers its monitor exactly, in the monitor's own pixels.
        EXPECT_EQ(screen_box(*overlay), to_qrect(monitor));
        // Below the banner's height, the screen is the frozen picture darkened, pixel for
        // pixel: nothing squeezed, nothing left uncovered.
        const qreal ratio = overlay->devicePixelRatioF();
        const QRect banner = banner_box(overlay->fontMetrics(), overlay->rect());
        const int skip = int(banner.height() * ratio) + 4;
        const QRect below(monitor.left, monitor.top + skip, monitor.width, monitor.height - skip);
        EXPECT_LT(mismatch(screen.copy(below), frozen.copy(below), 3), 0.001);
        // The banner shows on the monitor under the pointer only.
        const QPoint inside_banner = QPoint(monitor.left, monitor.top) +
                                     (QPointF(banner.topLeft()) * ratio).toPoint() + QPoint(3, 3);
        const bool has_banner = screen.pixelColor(inside_banner) == BANNER_BACKGROUND;
        EXPECT_EQ(has_banner, monitor == projector_);
    }

    // For a person to look at: a drag under way on the laptop, banner and read-out at its scale.
    if (const char* dir = std::getenv("QUILLMERE_SHOT_DIR")) {
        const QPoint from = centre(laptop_) - QPoint(400, 250),
                     to = centre(laptop_) + QPoint(300, 200);
        ASSERT_TRUE(
            xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                     "1", "mousemove", QString::number(to.x()), QString::number(to.y())}));
        QTest::qWait(500);
        to_qimage(desktop_.grab_whole()).save(QString::fromUtf8(dir) + "/monitors_overlay.png");
    }
}

TEST_F(MonitorsTest, ADragOnTheProjectorIsExactAndTheUploadsMatchIt) {
    HttpTestServer server;
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    struct DragCase {
        const char* name;
        QPoint from;  // from the projector's corner, in its pixels
        QPoint to;
        Rect area;  // likewise
    };
    const int w = projector_.width, h = projector_.height;
    const std::vector<DragCase> cases = {
        {"odd pixels, down and right", {37, 41}, {1001, 803}, {37, 41, 964, 762}},
        {"to the last pixel", {1200, 1000}, {w - 1, h - 1}, {1200, 1000, w - 1201, h - 1001}},
        {
            "past the edge toward the laptop, clamped",
            {500, 300},
            {laptop_.left < projector_.left ? -300 : (laptop_.top > projector_.top ? 600 : w + 300),
             laptop_.top > projector_.top ? h + 200 : 700},
            {},
        },
    };
    for (DragCase c : cases) {
        SCOPED_TRACE(c.name);
        if (c.area == Rect{}) {
            const Point a = clamp_to({c.from.x(), c.from.y()}, {0, 0, w, h});
            const Point b = clamp_to({c.to.x(), c.to.y()}, {0, 0, w, h});
            c.area = rect_between(a, b);
        }
        const Rect expected{projector_.left + c.area.left, projector_.top + c.area.top,
                            c.area.width, c.area.height};
        QPointer<CropPicker> picker = open_overlay(centre(projector_));
        ASSERT_FALSE(picker.isNull());
        const QPoint origin(projector_.left, projector_.top);
        const QPoint from = origin + c.from, to = origin + c.to;
        ASSERT_TRUE(testing::xdotool_drag(from.x(), from.y(), to.x(), to.y()));
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), expected);
        EXPECT_TRUE(wait_until([&] { return log_text().endsWith(area_line(expected)); }))
            << log_text().toStdString();
    }

    // The next slide on the projector is what goes up.
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(slides_[1]->show_and_wait(7));
    EXPECT_TRUE(upload_matches_screen(server, before));
}

TEST_F(MonitorsTest, EnterOrSpacePicksTheWholeMonitorUnderThePointer) {
    struct PickCase {
        const char* key;
        Rect monitor;
    };
    for (const PickCase& c : {PickCase{"Return", projector_}, PickCase{"space", laptop_}}) {
        SCOPED_TRACE(c.key);
        QPointer<CropPicker> picker = open_overlay(centre(laptop_));
        ASSERT_FALSE(picker.isNull());
        // The pointer moves after the overlay opened: the pick follows it.
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre(c.monitor).x()),
                             QString::number(centre(c.monitor).y() + 7)}));
        ASSERT_TRUE(pointer_on_monitor_of(centre(c.monitor) + QPoint(0, 7)));
        ASSERT_TRUE(xdotool({"key", c.key}));
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), c.monitor);
        EXPECT_TRUE(wait_until([&] { return log_text().endsWith(area_line(c.monitor)); }))
            << log_text().toStdString();
    }
}

TEST_F(MonitorsTest, AClickWarnsAndEscapeOnEitherMonitorClosesAll) {
    const Rect whole = state_->crop_area.get();
    for (const Rect& monitor : {projector_, laptop_}) {
        QPointer<CropPicker> picker = open_overlay(centre(laptop_));
        ASSERT_FALSE(picker.isNull());
        const QString log_before = log_text();
        {
            BoxAnswerer boxes;
            ASSERT_TRUE(testing::xdotool_click(centre(monitor) + QPoint(11, 13)));
            ASSERT_TRUE(wait_until([&] { return !boxes.seen().empty(); }));
            EXPECT_EQ(boxes.seen().front().title, QStringLiteral("范围过小"));
        }
        ASSERT_FALSE(picker.isNull());
        EXPECT_EQ(picker->overlays().size(), 2u);
        ASSERT_TRUE(wait_until([&] {
            for (CropOverlay* overlay : picker->overlays())
                if (overlay->isActiveWindow()) return true;
            return false;
        }));
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
        EXPECT_EQ(state_->crop_area.get(), whole);
        EXPECT_EQ(log_text(), log_before);
    }
}

}  // namespace
}  // namespace quillmere::testing
