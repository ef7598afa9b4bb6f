// The shade the main window picks, against a real X compositor (xcompmgr): Linux only, as
// Windows always composites.
#include <memory>

#include <gtest/gtest.h>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/compositor_check.h"
#include "shell/crop_picker.h"
#include "shell/main_window.h"
#include "tests/shell/widget_test_support.h"

namespace quillmere {
namespace {

using testing::wait_until;

// The main window picks the shade from the desktop: painted without a compositor, the
// window's opacity with one.
class OverlayShadeChoiceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        delete window_.data();
        if (compositor_.state() != QProcess::NotRunning) {
            compositor_.kill();
            compositor_.waitForFinished(5000);
        }
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    QTemporaryDir program_dir_;
    QPointer<ScreenUploadApp> window_;
    QProcess compositor_;
};

TEST_F(OverlayShadeChoiceTest, FollowsWhetherACompositorRuns) {
    ASSERT_TRUE(program_dir_.isValid());
    ASSERT_FALSE(compositor_running()) << "the test desktop starts without a compositor";
    window_ = new ScreenUploadApp(testing::test_engine_parts(state_, program_dir_.path()));
    struct Case {
        const char* name;
        bool compositor;
        OverlayShade shade;
    };
    for (const Case& c : {Case{"no compositor", false, OverlayShade::painted},
                          Case{"xcompmgr", true, OverlayShade::window_opacity}}) {
        SCOPED_TRACE(c.name);
        if (c.compositor) {
            compositor_.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(compositor_.waitForStarted(5000)) << "xcompmgr is needed for this test";
            ASSERT_TRUE(wait_until([] { return compositor_running(); }));
        }
        QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("btn_crop")),
                          Qt::LeftButton);
        QPointer<CropPicker> picker = window_->findChild<CropPicker*>();
        ASSERT_FALSE(picker.isNull());
        EXPECT_EQ(picker->shade(), c.shade);
        picker->close_all();
        ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
    }
}

}  // namespace
}  // namespace quillmere
