#include "shell/main_window.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "shell/crop_picker.h"
#include "shell/log_view.h"
#include "shell/own_windows.h"
#include "shell/preview_pane.h"
#include "shell/qimage_conversion.h"
#include "shell/tray.h"
#include "shell/warning_box.h"
#include "shell/window_fit.h"

namespace quillmere {

namespace {

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdWString(path.wstring());
}

// The primary screen's size in device pixels; 1 x 1 without a screen.
Size screen_pixels() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return Size{1, 1};
    const QSize size = screen->geometry().size() * screen->devicePixelRatio();
    return Size{std::max(size.width(), 1), std::max(size.height(), 1)};
}

}  // namespace

ScreenUploadApp::ScreenUploadApp(EngineParts parts, QWidget* parent)
    : QMainWindow(parent),
      state_(std::move(parts.state)),
      desktop_(std::move(parts.desktop)),
      compositor_running_(std::move(parts.compositor_running)),
      uploader_(std::move(parts.uploader)),
      program_dir_(std::move(parts.program_dir)) {
    setWindowTitle(QStringLiteral("Quillmere上传工具-%1-网址：%2")
                       .arg(QString::fromUtf8(AUTHOR_CREDIT), QString::fromUtf8(HOME_ADDRESS)));
    // The full size where the screen has room for it, the screen's room otherwise.
    new WindowFit(this, QSize(WINDOW_W, WINDOW_H));

    const QIcon icon(to_qstring(program_dir_ / "ser.ico"));
    if (!icon.availableSizes().isEmpty()) {
        setWindowIcon(icon);
    }

    mailbox_ = std::make_shared<UiMailbox>(
        this, [this](PreviewUpdate update) { update_preview_ui(std::move(update)); },
        [this](const QStringList& lines, UiMailbox::Delivery delivery) {
            append_log_lines(lines, delivery);
        });
    scan_loop_ = std::make_unique<ScanLoop>(
        state_, desktop_, uploader_,
        [mailbox = mailbox_](PreviewUpdate update) { mailbox->post_picture(std::move(update)); });

    // A desktop shared through a portal has no size when the user refused to share it; the
    // window still opens, says why, and the crop area is the screen as Qt sees it.
    std::string desktop_failure;
    Size desktop_size;
    try {
        desktop_size = desktop_->size();
    } catch (const std::exception& e) {
        desktop_failure = e.what();
        desktop_size = screen_pixels();
    }
    state_->crop_area.set(Rect{0, 0, desktop_size.width, desktop_size.height});

    build_ui();
    preview_ = new PreviewPane(label_preview, this, [this](Size bounds, bool visible) {
        scan_loop_->set_preview_box(bounds, visible);
    });

    // The line is only ever shown by a call running on this window's thread while the window
    // lives; the mailbox drops lines that arrive after it is gone.
    state_->set_log_sink([mailbox = mailbox_](std::string line) {
        mailbox->post_line(QString::fromStdString(line));
    });
    if (!desktop_failure.empty()) {
        state_->log("截图异常：" + desktop_failure);
    }
    watch_screens();
    new OwnWindows(state_, *this);
}

void ScreenUploadApp::watch_screens() {
    // A monitor that comes or goes changes the layout in several steps; the check runs once
    // they have all arrived.
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(SCREEN_SETTLE_MS);
    connect(settle, &QTimer::timeout, this, [this] { check_crop_area_on_screen(); });
    const auto changed = [settle] { settle->start(); };
    const auto watch = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, changed](QScreen* screen) {
        watch(screen);
        changed();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
}

ScreenUploadApp::~ScreenUploadApp() {
    mailbox_->close();
    state_->set_log_sink({});
    scan_loop_->stop();
}

void ScreenUploadApp::update_interval_text(double val) {
    slider_interval_label->setText(
        QStringLiteral("扫描间隔：%1秒").arg(effective_interval(val), 0, 'f', 1));
}

void ScreenUploadApp::update_sens_text(double val) {
    slider_sens_label->setText(
        QStringLiteral("变化灵敏度：%1（越小越灵敏）").arg(effective_sensitivity(val)));
}

void ScreenUploadApp::update_quality_text(double val) {
    slider_quality_label->setText(QStringLiteral("图片压缩质量：%1").arg(effective_quality(val)));
}

void ScreenUploadApp::toggle_run() {
    switch (scan_loop_->toggle_run()) {
        case ToggleResult::missing_url:
            show_warning_box(this, QStringLiteral("提示"), QStringLiteral("请填写上传接口地址！"));
            break;
        case ToggleResult::started:
            show_run_look(true);
            break;
        case ToggleResult::paused:
            show_run_look(false);
            break;
    }
}

void ScreenUploadApp::manual_upload() {
    if (scan_loop_->manual_upload() == ManualResult::not_running) {
        show_warning_box(this, QStringLiteral("提示"),
                         QStringLiteral("请先启动监控再进行手动上传！"));
    }
}

void ScreenUploadApp::open_crop_window() {
    QImage whole_desktop;
    try {
        whole_desktop = to_qimage(desktop_->grab_whole());
    } catch (const std::exception& e) {
        state_->log(std::string("截图异常：") + e.what());
        return;
    }
    const Size picture_size{whole_desktop.width(), whole_desktop.height()};
    std::vector<MonitorPlace> monitors;
    try {
        monitors = desktop_->monitors();
    } catch (const std::exception&) {
        // Without the layout the picture is taken as one monitor, shown on the primary screen.
    }
    // Without a compositor the overlay's opacity shows nothing; it darkens the picture instead.
    const OverlayShade shade =
        compositor_running_() ? OverlayShade::window_opacity : OverlayShade::painted;
    auto* picker =
        new CropPicker(std::move(whole_desktop), overlay_screens(monitors, picture_size), shade,
                       this, [desktop = desktop_] { return desktop->monitors(); });
    connect(picker, &CropPicker::crop_area_chosen, this, [this](Rect area) {
        state_->crop_area.set(area);
        crop_area_off_screen_logged_ = false;
        state_->log(QStringLiteral("已更新截取范围：左%1 上%2 宽%3 高%4")
                        .arg(area.left)
                        .arg(area.top)
                        .arg(area.width)
                        .arg(area.height)
                        .toStdString());
    });
    picker->open();
}

void ScreenUploadApp::check_crop_area_on_screen() {
    std::vector<MonitorPlace> monitors;
    try {
        monitors = desktop_->monitors();
    } catch (const std::exception&) {
        return;
    }
    if (!lies_off_every_monitor(state_->crop_area.get(), monitors)) {
        crop_area_off_screen_logged_ = false;
        return;
    }
    if (crop_area_off_screen_logged_) return;
    crop_area_off_screen_logged_ = true;
    state_->log("截取范围已不在任何屏幕上");
}

void ScreenUploadApp::minimize_to_tray() {
    // Without a notification area a hidden window could never be brought back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    hide();
    if (tray_icon) {
        return;
    }
    tray_icon = std::make_unique<Tray>(to_qstring(program_dir_));
    connect(tray_icon.get(), &Tray::restore_requested, this, [this] { real_restore(); });
    connect(tray_icon.get(), &Tray::quit_requested, this, [this] { quit_app(); });
    tray_icon->show();
}

void ScreenUploadApp::real_restore() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Hidden while it had the focus, the window can still be Qt's focus window; the window
    // system's focus coming back then changes nothing in Qt, and the widgets would get no
    // keys. Make them active directly in that case.
    if (QGuiApplication::focusWindow() == windowHandle() && !isActiveWindow()) {
        QApplication::setActiveWindow(this);
    }
}

void ScreenUploadApp::on_close_window() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"),
                    QStringLiteral("最小化到托盘后台？\n是=托盘（任务栏可见） 否=直接退出"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            minimize_to_tray();
            break;
        case QMessageBox::No:
            quit_app();
            break;
        default:
            break;
    }
}

void ScreenUploadApp::quit_app() {
    scan_loop_->stop();
    if (tray_icon) {
        tray_icon->stop();
        // The icon may be the sender of the call that got here.
        tray_icon.release()->deleteLater();
    }
    quitting_ = true;
    hide();
    deleteLater();
}

void ScreenUploadApp::closeEvent(QCloseEvent* event) {
    if (quitting_) {
        event->accept();
        return;
    }
    event->ignore();
    on_close_window();
}

void ScreenUploadApp::append_log_lines(const QStringList& lines, UiMailbox::Delivery delivery) {
    log_text->append_lines(lines);
    // A line logged inside a long handler on this thread (the manual upload) must show before
    // the handler returns, so it is painted now; running the event loop here instead could
    // re-enter handlers, even the one that destroys this window. Queued lines are painted
    // with everything else that changed in this turn.
    if (delivery == UiMailbox::Delivery::at_once) {
        log_text->repaint();
    }
}

void ScreenUploadApp::update_preview_ui(PreviewUpdate pil_img) {
    preview_->show_picture(std::move(pil_img));
}

}  // namespace quillmere
