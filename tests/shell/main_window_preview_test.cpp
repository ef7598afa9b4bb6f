#include "shell/main_window.h"

#include "shell/own_windows.h"
#include "tests/shell/main_window_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

std::shared_ptr<ScreenPicture> uniform_preview(int width, int height, Rgb colour) {
    auto preview = std::make_shared<ScreenPicture>();
    PreviewMaker().make(testing::uniform_picture(width, height, colour), Size{width, height},
                        nullptr, *preview);
    return preview;
}

// A preview handed over on its own, following nothing the window shows.
PreviewUpdate afresh(std::shared_ptr<const ScreenPicture> picture) {
    return {std::move(picture), nullptr, {}};
}

TEST_F(MainWindowTest, PreviewShowsPicturesAtTheSizeTheyCome) {
    ScreenUploadApp& window = open_window();
    auto* label = child<QLabel>("label_preview");
    // The label is laid out in logical pixels; pictures are shown in device pixels.
    const QSize bounds = device_bounds(label);
    ASSERT_GT(bounds.width(), 200);
    ASSERT_GT(bounds.height(), 200);

    // The scan loop scales captures to the box; the window only shows them, centred.
    for (const QSize size : {QSize(120, 70), bounds}) {
        SCOPED_TRACE(size.width());
        window.update_preview_ui(
            afresh(uniform_preview(size.width(), size.height(), Rgb{200, 30, 90})));
        const QImage shown = preview_shown();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), size);
        EXPECT_EQ(shown.devicePixelRatio(), label->devicePixelRatioF());
        const QImage seen = label->grab().toImage();
        EXPECT_PRED2(near_colour, seen.pixelColor(seen.width() / 2, seen.height() / 2),
                     QColor(200, 30, 90));
    }
    // An empty picture leaves the last one in place.
    const qint64 last = preview_shown().cacheKey();
    window.update_preview_ui(afresh(std::make_shared<ScreenPicture>()));
    EXPECT_EQ(preview_shown().cacheKey(), last);

    // The picture is shown from its own pixels, so the window holds it while it is shown
    // (the scan loop then makes its next one in a new buffer) and lets go once replaced.
    const auto first = uniform_preview(120, 70, Rgb{1, 2, 3});
    window.update_preview_ui(afresh(first));
    EXPECT_GT(first.use_count(), 1);
    window.update_preview_ui(afresh(uniform_preview(120, 70, Rgb{4, 5, 6})));
    EXPECT_EQ(first.use_count(), 1);
}

TEST_F(MainWindowTest, APreviewThatDiffersInSomeRowsRepaintsOnlyThoseRows) {
    ScreenUploadApp& window = open_window();
    auto* label = child<QLabel>("label_preview");
    const QColor before(1, 2, 3);
    const QColor after(250, 200, 100);
    auto* view = label->findChild<QWidget*>(QStringLiteral("preview_picture"));
    ASSERT_NE(view, nullptr);
    PaintRecorder shown(view);
    const auto first = uniform_preview(200, 100, Rgb{1, 2, 3});
    window.update_preview_ui(afresh(first));
    ASSERT_TRUE(wait_until([&] { return !shown.painted.isEmpty(); }, 5s));

    // Rows 45-54 of the picture, across its middle, change.
    auto changed = std::make_shared<ScreenPicture>(*first);
    for (int y = 45; y < 55; ++y) {
        std::fill_n(changed->row(y), changed->width(), 0xfffac864U);
    }
    PaintRecorder recorder(view);
    // Nothing beneath the picture is painted again: not the label, nor the frame around it.
    PaintRecorder beneath(label);
    PaintRecorder frame(label->parentWidget());
    window.update_preview_ui({changed, first.get(), {{45, 55}}});
    ASSERT_TRUE(wait_until([&] { return !recorder.painted.isEmpty(); }, 5s));
    const qreal ratio = label->devicePixelRatioF();
    EXPECT_LE(recorder.painted.boundingRect().height(),
              static_cast<int>(std::ceil(10 / ratio)) + 1);
    EXPECT_TRUE(beneath.painted.isEmpty());
    EXPECT_TRUE(frame.painted.isEmpty());

    // The rows painted show the new picture, and the others still the old one.
    const QImage seen = label->grab().toImage();
    const QPoint middle(seen.width() / 2, seen.height() / 2);
    EXPECT_PRED2(near_colour, seen.pixelColor(middle), after);
    EXPECT_PRED2(near_colour, seen.pixelColor(middle - QPoint(0, static_cast<int>(20 * ratio))),
                 before);

    // A picture that changes nothing paints nothing.
    const auto same = std::make_shared<ScreenPicture>(*changed);
    recorder.painted = QRegion();
    window.update_preview_ui({same, changed.get(), {}});
    // A paint would come at the event loop's next turns.
    QTest::qWait(100);
    EXPECT_TRUE(recorder.painted.isEmpty());

    // One made from a picture the window does not show is painted whole.
    window.update_preview_ui({uniform_preview(200, 100, Rgb{1, 2, 3}), first.get(), {{45, 55}}});
    ASSERT_TRUE(wait_until([&] { return !recorder.painted.isEmpty(); }, 5s));
    EXPECT_EQ(recorder.painted.boundingRect(), view->rect());
}

TEST_F(MainWindowTest, HiddenThePreviewRestsAndShownAgainItGetsTheNewestCaptureAtOnce) {
    HttpTestServer server;
    open_window();
    // Beside the window, whose own pixels the scans leave out, a window of somebody else's
    // that changes colour while the program is hidden. Its captures fit the preview as they
    // are, so that even this build shows them without delay.
    window_->resize(600, 400);
    // The area beside it is placed from its frame.
    ASSERT_TRUE(
        wait_until([&] { return window_->frameGeometry().top() < window_->geometry().top(); }));
    const QRect frame = window_->frameGeometry();
    const QRect screen = window_->screen()->geometry();
    const QRect area = frame.right() + 170 < screen.right()
                           ? QRect(frame.right() + 10, frame.top(), 150, 100)
                           : QRect(frame.left(), frame.bottom() + 10, 150, 100);
    ASSERT_TRUE(screen.contains(area)) << "no room beside the window";
    testing::ColourWindow other(area);
    other.show(QColor(40, 90, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other.widget()));
    state_->crop_area.set(desktop_frame(area, screen, window_->screen()->devicePixelRatio()));
    child<QSlider>("slider_interval")->setValue(300);
    start_monitoring(server.url());
    ASSERT_TRUE(wait_until([&] { return !preview_shown().isNull(); }, 10s));
    const auto scans = [&] { return log_text().count(QStringLiteral("画面变化")); };
    ASSERT_TRUE(wait_until([&] { return scans() >= 1; }, 10s));
    const qint64 before_hiding = preview_shown().cacheKey();

    window_->minimize_to_tray();
    ASSERT_FALSE(window_->isVisible());
    // A scan while hidden, after the other window has changed colour.
    other.show(QColor(200, 60, 60));
    const int seen = scans();
    ASSERT_TRUE(wait_until([&] { return scans() > seen; }, 10s));
    // Time for a preview to arrive if the scan had handed one on.
    QTest::qWait(200);
    EXPECT_EQ(preview_shown().cacheKey(), before_hiding);

    // The next scan is almost three seconds away; the preview changes long before.
    const auto shown_at = std::chrono::steady_clock::now();
    window_->real_restore();
    ASSERT_TRUE(wait_until([&] { return preview_shown().cacheKey() != before_hiding; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - shown_at, 1500ms);
    EXPECT_EQ(scans(), seen + 1);
}

TEST_F(MainWindowTest, PreviewUnderFiftyPixelsShowsNothing) {
    ScreenUploadApp& window = open_window();
    auto* label = child<QLabel>("label_preview");
    auto* split = qobject_cast<QSplitter*>(
        label->parentWidget()->parentWidget());  // the preview frame's splitter
    ASSERT_NE(split, nullptr);
    split->setSizes({10, WINDOW_H});
    ASSERT_TRUE(wait_until([&] { return label->height() < 50; }));
    ASSERT_LT(label->height(), 50);
    window.update_preview_ui(afresh(uniform_preview(40, 30, Rgb{1, 2, 3})));
    EXPECT_TRUE(preview_shown().isNull());
    EXPECT_EQ(label->text(), QStringLiteral("等待截图..."));
}

TEST_F(MainWindowTest, MonitoringPutsCapturesInThePreview) {
    HttpTestServer server;
    open_window();
    child<QSlider>("slider_interval")->setValue(20);
    start_monitoring(server.url());
    auto* label = child<QLabel>("label_preview");
    ASSERT_TRUE(wait_until([&] { return !preview_shown().isNull(); }, 10s));
    const QSize bounds = device_bounds(label);
    const Rect area = state_->crop_area.get();
    // The whole 16:9 desktop, scaled into the preview.
    const QImage shown = preview_shown();
    EXPECT_LE(shown.width(), bounds.width());
    EXPECT_LE(shown.height(), bounds.height());
    EXPECT_NEAR(double(shown.width()) / shown.height(), double(area.width) / area.height, 0.02);
}

}  // namespace
}  // namespace quillmere
