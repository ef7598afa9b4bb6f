#include "shell/main_window.h"

#include "tests/shell/main_window_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST_F(MainWindowTest, ConstructionGivesTitleSizeTextsAndDefaults) {
    ScreenUploadApp& window = open_window();

    EXPECT_TRUE(window.windowTitle().startsWith(TITLE_PREFIX))
        << window.windowTitle().toStdString();
    EXPECT_EQ(window.windowTitle(), TITLE_PREFIX + QString::fromUtf8(AUTHOR_CREDIT) +
                                        QStringLiteral("-网址：") +
                                        QString::fromUtf8(HOME_ADDRESS));
    EXPECT_EQ(window.size(), QSize(1200, 720));
    EXPECT_EQ(window.minimumSize(), QSize(WINDOW_W, WINDOW_H));
    EXPECT_EQ(window.maximumSize(), QSize(WINDOW_W, WINDOW_H));

    QStringList frames;
    for (const QGroupBox* box : window.findChildren<QGroupBox*>()) frames << box->title();
    frames.sort();
    QStringList expected_frames{QStringLiteral("参数设置"), QStringLiteral("实时截图预览"),
                                QStringLiteral("运行日志")};
    expected_frames.sort();
    EXPECT_EQ(frames, expected_frames);

    EXPECT_EQ(child<QLabel>("slider_interval_label")->text(), QStringLiteral("扫描间隔：2.0秒"));
    EXPECT_EQ(child<QLabel>("slider_sens_label")->text(),
              QStringLiteral("变化灵敏度：8（越小越灵敏）"));
    EXPECT_EQ(child<QLabel>("slider_quality_label")->text(), QStringLiteral("图片压缩质量：80"));
    bool has_address_label = false;
    for (const QLabel* label : window.findChildren<QLabel*>())
        has_address_label |= label->text() == QStringLiteral("上传接口地址：");
    EXPECT_TRUE(has_address_label);
    EXPECT_TRUE(child<QLineEdit>("url_entry")->text().isEmpty());
    auto* hide_cursor = child<QCheckBox>("hide_cursor_check");
    EXPECT_EQ(hide_cursor->text(), QStringLiteral("截图自动隐藏鼠标光标"));
    EXPECT_TRUE(hide_cursor->isChecked());
    EXPECT_EQ(child<QLabel>("label_preview")->text(), QStringLiteral("等待截图..."));
    EXPECT_TRUE(log_text().isEmpty());

    struct ButtonLook {
        const char* name;
        QString text;
        QColor background;
    };
    const std::vector<ButtonLook> looks = {
        {"btn_run", QStringLiteral("启动监控"), QColor("#3498db")},
        {"btn_crop", QStringLiteral("框选截图区域"), QColor("#27ae60")},
        {"btn_manual_upload", QStringLiteral("手动上传"), QColor("#e67e22")},
        {"btn_min_tray", QStringLiteral("最小化托盘"), QColor("#777777")},
    };
    const int width = child<QPushButton>("btn_run")->width();
    for (const ButtonLook& look : looks) {
        SCOPED_TRACE(look.name);
        auto* button = child<QPushButton>(look.name);
        EXPECT_EQ(button->text(), look.text);
        EXPECT_PRED2(near_colour, button_background(button), look.background);
        EXPECT_GT(light_pixels(button, 240), 0) << "white text, not grey";
        EXPECT_GT(light_pixels(button, 170), 20) << "white text";
        EXPECT_EQ(button->width(), width);
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 9);
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(look.text));
    }

    EXPECT_DOUBLE_EQ(state_->interval(), 2.0);
    EXPECT_EQ(state_->sensitivity(), 8);
    EXPECT_EQ(state_->quality(), 80);
    EXPECT_EQ(state_->url(), "");
    EXPECT_TRUE(state_->hide_cursor());
    EXPECT_FALSE(window.is_running());
    EXPECT_FALSE(state_->last_hash.get().has_value());
    const QSize screen = window.screen()->geometry().size() * window.screen()->devicePixelRatio();
    EXPECT_EQ(state_->crop_area.get(), (Rect{0, 0, screen.width(), screen.height()}));
}

TEST_F(MainWindowTest, LayoutSplitsTheWindowAsTheWeightsSay) {
    ScreenUploadApp& window = open_window();
    QGroupBox* settings = nullptr;
    QGroupBox* preview_frame = nullptr;
    QGroupBox* log_frame = nullptr;
    for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
        if (box->title() == QStringLiteral("参数设置")) settings = box;
        if (box->title() == QStringLiteral("实时截图预览")) preview_frame = box;
        if (box->title() == QStringLiteral("运行日志")) log_frame = box;
    }
    ASSERT_TRUE(settings && preview_frame && log_frame);
    const QRect settings_rect(settings->mapTo(&window, QPoint(0, 0)), settings->size());
    EXPECT_GE(settings->width(), 320);
    EXPECT_LT(settings->width(), preview_frame->width());
    EXPECT_EQ(settings_rect.left(), 4);
    EXPECT_EQ(settings_rect.top(), 4);
    EXPECT_EQ(settings_rect.bottom(), WINDOW_H - 1 - 4);
    EXPECT_GT(preview_frame->height(), log_frame->height());
    // Every button of the row lies inside the settings frame, side by side.
    int right_edge = 0;
    for (const char* name : {"btn_run", "btn_crop", "btn_manual_upload", "btn_min_tray"}) {
        SCOPED_TRACE(name);
        auto* button = child<QPushButton>(name);
        const QRect rect(button->mapTo(settings, QPoint(0, 0)), button->size());
        EXPECT_TRUE(settings->rect().contains(rect));
        EXPECT_GE(rect.left(), right_edge + 2);
        right_edge = rect.right() + 2;
    }
}

TEST_F(MainWindowTest, WindowIconComesFromSerIcoWhenThereIsOne) {
    {
        open_window(false);
        EXPECT_TRUE(window_->windowIcon().isNull());
        EXPECT_TRUE(log_text().isEmpty());
        delete window_.data();
    }
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMERE_SOURCE_DIR "/app/ser.ico"),
                            program_dir_.filePath(QStringLiteral("ser.ico"))));
    open_window(false);
    const QList<QSize> sizes = window_->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // The picture is the program's own: a teal tile, not an empty or black one.
    const QImage icon = window_->windowIcon().pixmap(QSize(32, 32)).toImage();
    EXPECT_PRED2(near_colour, icon.pixelColor(4, 16), QColor(22, 110, 128));
}

TEST_F(MainWindowTest, AnUnreadableSerIcoLeavesTheDefaultIcon) {
    QFile broken(program_dir_.filePath(QStringLiteral("ser.ico")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an icon at all");
    broken.close();
    open_window(false);
    EXPECT_TRUE(window_->windowIcon().isNull());
    EXPECT_TRUE(log_text().isEmpty());
}

TEST_F(MainWindowTest, SliderPositionsShowAndSetTheEffectiveValue) {
    open_window();
    struct Case {
        const char* slider;
        const char* label;
        int position;  // hundredths of the setting's unit
        QString text;
        double effective;
    };
    const std::vector<Case> cases = {
        {"slider_interval", "slider_interval_label", 126, QStringLiteral("扫描间隔：1.3秒"), 1.3},
        {"slider_interval", "slider_interval_label", 20, QStringLiteral("扫描间隔：0.2秒"), 0.2},
        {"slider_interval", "slider_interval_label", 300, QStringLiteral("扫描间隔：3.0秒"), 3.0},
        {"slider_interval", "slider_interval_label", 54, QStringLiteral("扫描间隔：0.5秒"), 0.5},
        {"slider_interval", "slider_interval_label", 297, QStringLiteral("扫描间隔：3.0秒"), 3.0},
        {"slider_sens", "slider_sens_label", 899, QStringLiteral("变化灵敏度：8（越小越灵敏）"), 8},
        {"slider_sens", "slider_sens_label", 500, QStringLiteral("变化灵敏度：5（越小越灵敏）"), 5},
        {"slider_sens", "slider_sens_label", 2999, QStringLiteral("变化灵敏度：29（越小越灵敏）"),
         29},
        {"slider_sens", "slider_sens_label", 3000, QStringLiteral("变化灵敏度：30（越小越灵敏）"),
         30},
        {"slider_quality", "slider_quality_label", 9660, QStringLiteral("图片压缩质量：96"), 96},
        {"slider_quality", "slider_quality_label", 6000, QStringLiteral("图片压缩质量：60"), 60},
        {"slider_quality", "slider_quality_label", 9700, QStringLiteral("图片压缩质量：97"), 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slider << " at " << c.position);
        auto* slider = child<QSlider>(c.slider);
        slider->setValue(c.position);
        ASSERT_EQ(slider->value(), c.position) << "inside the slider's range";
        EXPECT_EQ(child<QLabel>(c.label)->text(), c.text);
        const double effective = std::string(c.slider) == "slider_interval" ? state_->interval()
                                 : std::string(c.slider) == "slider_sens"   ? state_->sensitivity()
                                                                            : state_->quality();
        EXPECT_DOUBLE_EQ(effective, c.effective);
    }
}

TEST_F(MainWindowTest, SlidersStopAtTheLimits) {
    open_window();
    struct Case {
        const char* slider;
        double low;
        double high;
    };
    for (const Case& c : {Case{"slider_interval", INTERVAL_MIN, INTERVAL_MAX},
                          Case{"slider_sens", SENSITIVITY_MIN, SENSITIVITY_MAX},
                          Case{"slider_quality", QUALITY_MIN, QUALITY_MAX}}) {
        SCOPED_TRACE(c.slider);
        auto* slider = child<QSlider>(c.slider);
        EXPECT_EQ(slider->minimum(), std::lround(c.low * 100));
        EXPECT_EQ(slider->maximum(), std::lround(c.high * 100));
    }
}

TEST_F(MainWindowTest, KeyboardAndMouseMoveTheIntervalSlider) {
    open_window();
    auto* slider = child<QSlider>("slider_interval");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(child<QLabel>("slider_interval_label")->text(), QStringLiteral("扫描间隔：2.1秒"));
    EXPECT_DOUBLE_EQ(state_->interval(), 2.1);

    // A click on the groove left of the handle moves it by a page, as a user sees it.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(3, slider->height() / 2));
    EXPECT_LT(state_->interval(), 2.1);
    EXPECT_EQ(child<QLabel>("slider_interval_label")->text(),
              QStringLiteral("扫描间隔：%1秒").arg(state_->interval(), 0, 'f', 1));
}

TEST_F(MainWindowTest, AddressAndCheckBoxWriteTheSettings) {
    open_window();
    auto* entry = child<QLineEdit>("url_entry");
    QTest::keyClicks(entry, QStringLiteral("  http://127.0.0.1:9/x  "));
    EXPECT_EQ(state_->url(), "http://127.0.0.1:9/x");
    auto* check = child<QCheckBox>("hide_cursor_check");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    EXPECT_FALSE(state_->hide_cursor());
}

TEST_F(MainWindowTest, StartWithoutAnAddressWarnsAndChangesNothing) {
    open_window();
    for (const QString& typed : {QString(), QStringLiteral("   "), QStringLiteral("\t \u3000")}) {
        SCOPED_TRACE(typed.toStdString());
        child<QLineEdit>("url_entry")->setText(typed);
        BoxAnswerer answerer;
        click("btn_run");
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("提示"));
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("请填写上传接口地址！"));
        EXPECT_FALSE(window_->is_running());
        EXPECT_EQ(child<QPushButton>("btn_run")->text(), QStringLiteral("启动监控"));
        EXPECT_PRED2(near_colour, button_background(child<QPushButton>("btn_run")),
                     QColor("#3498db"));
        EXPECT_TRUE(log_text().isEmpty());
    }
}

TEST_F(MainWindowTest, StartAndPauseSwitchTheRunButton) {
    HttpTestServer server;
    open_window();
    child<QSlider>("slider_interval")->setValue(300);
    start_monitoring(server.url());

    auto* btn_run = child<QPushButton>("btn_run");
    EXPECT_EQ(btn_run->text(), QStringLiteral("暂停监控"));
    EXPECT_PRED2(near_colour, button_background(btn_run), QColor("#e74c3c"));
    EXPECT_TRUE(log_text().contains(
        QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "
                                          "=====监控启动=====$"),
                           QRegularExpression::MultilineOption)))
        << log_text().toStdString();
    // The first scan uploads whatever it sees; its lines arrive from the scan thread.
    EXPECT_TRUE(
        wait_until([&] { return log_text().contains(QStringLiteral("✅自动上传成功")); }, 10s))
        << log_text().toStdString();

    click("btn_run");
    EXPECT_FALSE(window_->is_running());
    EXPECT_EQ(btn_run->text(), QStringLiteral("启动监控"));
    EXPECT_PRED2(near_colour, button_background(btn_run), QColor("#3498db"));
    EXPECT_TRUE(log_text().endsWith(QStringLiteral("=====监控暂停=====")))
        << log_text().toStdString();
}

TEST_F(MainWindowTest, ManualUploadWhileOffWarnsAndSendsNothing) {
    HttpTestServer server;
    open_window();
    child<QLineEdit>("url_entry")->setText(QString::fromStdString(server.url()));
    BoxAnswerer answerer;
    click("btn_manual_upload");
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("请先启动监控再进行手动上传！"));
    EXPECT_TRUE(log_text().isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MainWindowTest, ManualUploadWhileOnLogsItsLinesBeforeTheClickReturns) {
    HttpTestServer server;
    open_window();
    child<QSlider>("slider_interval")->setValue(300);
    start_monitoring(server.url("/auto"));
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    ServerReply reply;
    reply.body = R"({"code": 0, "url": "http://127.0.0.1/manual.webp"})";
    server.set_reply(reply);

    click("btn_manual_upload");
    // No event has been processed since the handler returned: the lines are already there.
    const QString text = log_text();
    EXPECT_TRUE(text.contains(QStringLiteral("] 手动触发上传\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("] ✅手动上传成功 http://127.0.0.1/manual.webp")))
        << text.toStdString();
    const std::vector<testing::ReceivedRequest> requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    const testing::ReceivedRequest& manual = requests.back();
    ASSERT_EQ(manual.parts.size(), 1u);
    EXPECT_EQ(manual.parts[0].name, "data");
    EXPECT_EQ(manual.parts[0].filename, "screen.webp");
    EXPECT_EQ(manual.parts[0].content_type, "image/webp");
}

TEST_F(MainWindowTest, ManualUploadFailureLogsTheReply) {
    HttpTestServer server;
    open_window();
    child<QSlider>("slider_interval")->setValue(300);
    start_monitoring(server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    ServerReply reply;
    reply.body = R"({"code": 7, "msg": "full"})";
    server.set_reply(reply);

    click("btn_manual_upload");
    EXPECT_TRUE(log_text().endsWith(
        QStringLiteral("] ⚠️手动上传结果：{'code': 7, 'msg': 'full'}")))
        << log_text().toStdString();
}

TEST_F(MainWindowTest, LogLinesAreScrolledIntoViewAndOnScreenAtOnce) {
    open_window();
    auto* view = child<LogView>("log_text");
    PaintRecorder filled(view->viewport());
    for (int i = 0; i < 200; ++i) state_->log("行 " + std::to_string(i));
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(wait_until([&] { return !filled.painted.isEmpty(); }));

    // What the screen shows, before and after one more line, with no event processed
    // between: the line must be on screen while its caller still runs.
    QScreen* screen = window_->screen();
    const QRect area(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
    const QImage before =
        screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    state_->log("最后一行：WWWWWWWWWWWWWWWWWWWW");
    const QImage after =
        screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    EXPECT_NE(before, after);
    EXPECT_TRUE(view->plain_text().endsWith(QStringLiteral("] 最后一行：WWWWWWWWWWWWWWWWWWWW")));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MainWindowTest, LinesFromAnotherThreadArriveInOrder) {
    open_window();
    std::thread([state = state_] {
        for (int i = 0; i < 50; ++i) state->log("第" + std::to_string(i) + "行");
    }).join();
    ASSERT_TRUE(wait_until([&] { return log_text().count(QLatin1Char('\n')) == 49; }));
    const QStringList lines = log_text().split(QLatin1Char('\n'));
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral("] 第%1行").arg(i))) << lines[i].toStdString();
    }
}

TEST_F(MainWindowTest, LinesQueuedOrLoggedAfterTheWindowIsGoneAreDropped) {
    open_window();
    // Queued but not yet run when the window goes.
    std::thread([state = state_] {
        for (int i = 0; i < 5; ++i) state->log("late");
    }).join();
    delete window_.data();
    // What was queued for it runs now, or is dropped.
    QCoreApplication::sendPostedEvents();
    // Logged after the window has gone.
    std::thread([state = state_] { state->log("later"); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(window_.isNull());
}

// What the scan loop hands the window: a uniform preview at its own size.

TEST_F(MainWindowTest, CloseBoxAnswers) {
    HttpTestServer server;
    struct Case {
        const char* what;
        QMessageBox::StandardButton answer;  // NoButton: Escape dismisses the box
        bool window_stays;
    };
    for (const Case& c :
         {Case{"cancel", QMessageBox::Cancel, true}, Case{"dismissed", QMessageBox::NoButton, true},
          Case{"yes", QMessageBox::Yes, true}, Case{"no", QMessageBox::No, false}}) {
        SCOPED_TRACE(c.what);
        open_window();
        child<QSlider>("slider_interval")->setValue(300);
        start_monitoring(server.url());
        const QString log_before = log_text();

        std::vector<BoxAnswerer::Seen> seen;
        if (c.answer == QMessageBox::NoButton) {
            BoxKeyPresser presser(Qt::Key_Escape);
            window_->close();
            EXPECT_EQ(presser.presses(), 1);
        } else {
            BoxAnswerer answerer(c.answer);
            window_->close();
            seen = answerer.seen();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].title, QStringLiteral("确认"));
            EXPECT_EQ(seen[0].text,
                      QStringLiteral("最小化到托盘后台？\n是=托盘（任务栏可见） 否=直接退出"));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);

        if (c.window_stays) {
            ASSERT_FALSE(window_.isNull());
            EXPECT_TRUE(window_->is_running());
            EXPECT_EQ(child<QPushButton>("btn_run")->text(), QStringLiteral("暂停监控"));
            if (c.answer != QMessageBox::Yes) {
                EXPECT_TRUE(window_->isVisible());
                EXPECT_TRUE(log_text().startsWith(log_before));
            }
            delete window_.data();
            ASSERT_TRUE(wait_until([&] { return state_.use_count() == 1; }, 20s));
        } else {
            EXPECT_TRUE(window_.isNull());
        }
        state_ = std::make_shared<AppState>();
    }
}

TEST_F(MainWindowTest, QuitDoesNotWaitForAnUploadInFlight) {
    HttpTestServer server;
    ServerReply reply;
    reply.never_answer = true;
    server.set_reply(reply);
    open_window();
    start_monitoring(server.url());
    ASSERT_TRUE(server.wait_for_requests(1, 10s));

    window_->quit_app();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
    // The upload is still held by the server; TearDown sees its loop end once it is released.
}

TEST_F(MainWindowTest, ScreenshotOfTheWholeWindow) {
    HttpTestServer server;
    ScreenUploadApp& window = open_window();
    child<QSlider>("slider_interval")->setValue(126);
    start_monitoring(server.url());
    ASSERT_TRUE(
        wait_until([&] { return log_text().contains(QStringLiteral("✅自动上传成功")); }, 10s));
    ASSERT_TRUE(wait_until([&] { return !preview_shown().isNull(); }));
    // The preview's paint, then on the screen.
    QCoreApplication::sendPostedEvents();
    round_trip_to_display();

    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString path = QStringLiteral(QUILLMERE_BINARY_DIR "/tests/shell/main_window.png");
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_GE(QImage(path).width(), WINDOW_W);
    EXPECT_GE(QImage(path).height(), WINDOW_H);
}

}  // namespace
}  // namespace quillmere
