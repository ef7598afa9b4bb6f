#include "shell/main_window.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "platform/compositor_check.h"
#include "platform/desktop_factory.h"
#include "shell/crop_overlay.h"
#include "shell/error_page_folder.h"
#include "shell/preview_pane.h"
#include "shell/qimage_conversion.h"
#include "shell/tray.h"
#include "shell/ui_mailbox.h"
#include "shell/warning_box.h"
#include "shell/window_fit.h"

namespace quillmere {

namespace {

// Slider positions per unit of their setting: fine enough that the sliders move as
// continuous ones (1.26 s, 8.99) while QSlider works on integers.
constexpr double SLIDER_SCALE = 100.0;

constexpr int BUTTON_WIDTH_CHARS = 9;
constexpr int PANE_MARGIN = 4;
constexpr int SETTINGS_WIDTH = 320;
constexpr int SETTINGS_PADDING = 10;
constexpr int ROW_GAP = 10;
constexpr int BUTTON_ROW_GAP = 15;
constexpr int BUTTON_SIDE_GAP = 2;
constexpr int BUTTON_TEXT_MARGIN = 8;
// The log view asks for this many columns, as a plain text view does; the width left over
// after both panes' requests is shared 1 : 3.
constexpr int LOG_COLUMNS = 80;

const char* const COLOUR_RUN_OFF = "#3498db";
const char* const COLOUR_RUN_ON = "#e74c3c";
const char* const COLOUR_CROP = "#27ae60";
const char* const COLOUR_MANUAL = "#e67e22";
const char* const COLOUR_TRAY = "#777777";

int slider_position(double value) {
    return static_cast<int>(std::lround(value * SLIDER_SCALE));
}

QSlider* make_slider(double low, double high, double value, double unit_step) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(slider_position(low), slider_position(high));
    slider->setSingleStep(slider_position(unit_step));
    slider->setPageStep(slider_position(unit_step) * 10);
    slider->setValue(slider_position(value));
    return slider;
}

QString button_style(const QString& colour) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none;"
               " border-radius: 3px; padding: 6px 0px; }"
               " QPushButton:pressed { background-color: %2; }")
        .arg(colour, QColor(colour).darker(120).name());
}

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

EngineParts make_engine_parts(const std::filesystem::path& program_dir) {
    auto state = std::make_shared<AppState>();
    std::shared_ptr<Desktop> desktop = make_desktop();
    const ErrorPagePlace pages =
        error_page_place(to_qstring(program_dir),
                         QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    UploadOptions options;
    options.error_page_dir = pages.folder;
    options.log_error_page_path = pages.away_from_program;
    // The uploader reads the settings through a reference, so it keeps the state alive.
    std::shared_ptr<const UploadClient> uploader(
        new UploadClient(*state, std::move(options)),
        [state](const UploadClient* client) { delete client; });
    return EngineParts{std::move(state), std::move(desktop), std::move(uploader), program_dir};
}

ScreenUploadApp::ScreenUploadApp(EngineParts parts, QWidget* parent)
    : QMainWindow(parent),
      state_(std::move(parts.state)),
      desktop_(std::move(parts.desktop)),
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
        this, [this](const Picture& picture) { update_preview_ui(picture); },
        [this](const QString& lines) { append_log_lines(lines); });
    monitor_ = std::make_unique<Monitor>(
        state_, desktop_, uploader_, [mailbox = mailbox_](std::shared_ptr<const Picture> picture) {
            mailbox->post_picture(std::move(picture));
        });

    // A desktop shared through a portal has no size when the user refused to share it; the
    // window still opens, says why, and the watched area is the screen as Qt sees it.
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
        monitor_->set_preview_box(bounds, visible);
    });

    // The line is only ever shown by a call running on this window's thread while the window
    // lives; the mailbox drops lines that arrive after it is gone.
    state_->set_log_sink([mailbox = mailbox_](std::string line) {
        mailbox->post_line(QString::fromStdString(line));
    });
    if (!desktop_failure.empty()) {
        state_->log("截图异常：" + desktop_failure);
    }
}

ScreenUploadApp::~ScreenUploadApp() {
    mailbox_->close();
    state_->set_log_sink({});
    monitor_->stop();
}

void ScreenUploadApp::build_ui() {
    auto* settings_column = new QVBoxLayout;
    settings_column->setContentsMargins(SETTINGS_PADDING, SETTINGS_PADDING, SETTINGS_PADDING,
                                        SETTINGS_PADDING);
    settings_column->setSpacing(0);

    slider_interval_label = new QLabel;
    auto* slider_interval =
        make_slider(INTERVAL_MIN, INTERVAL_MAX, state_->interval_var.get(), 0.1);
    slider_sens_label = new QLabel;
    auto* slider_sens =
        make_slider(SENSITIVITY_MIN, SENSITIVITY_MAX, state_->sensitivity_var.get(), 1);
    slider_quality_label = new QLabel;
    auto* slider_quality = make_slider(QUALITY_MIN, QUALITY_MAX, state_->quality_var.get(), 1);
    auto* url_entry = new QLineEdit(QString::fromStdString(state_->url_var.get()));
    auto* hide_cursor_check = new QCheckBox(QStringLiteral("截图自动隐藏鼠标光标"));
    hide_cursor_check->setChecked(state_->hide_cursor_var.get());

    slider_interval->setObjectName(QStringLiteral("slider_interval"));
    slider_sens->setObjectName(QStringLiteral("slider_sens"));
    slider_quality->setObjectName(QStringLiteral("slider_quality"));
    url_entry->setObjectName(QStringLiteral("url_entry"));
    hide_cursor_check->setObjectName(QStringLiteral("hide_cursor_check"));
    slider_interval_label->setObjectName(QStringLiteral("slider_interval_label"));
    slider_sens_label->setObjectName(QStringLiteral("slider_sens_label"));
    slider_quality_label->setObjectName(QStringLiteral("slider_quality_label"));

    settings_column->addWidget(slider_interval_label);
    settings_column->addWidget(slider_interval);
    settings_column->addSpacing(ROW_GAP);
    settings_column->addWidget(slider_sens_label);
    settings_column->addWidget(slider_sens);
    settings_column->addSpacing(ROW_GAP);
    settings_column->addWidget(slider_quality_label);
    settings_column->addWidget(slider_quality);
    settings_column->addSpacing(ROW_GAP);
    settings_column->addWidget(new QLabel(QStringLiteral("上传接口地址：")));
    settings_column->addWidget(url_entry);
    settings_column->addSpacing(ROW_GAP);
    settings_column->addWidget(hide_cursor_check);
    settings_column->addSpacing(ROW_GAP);

    btn_run = new QPushButton;
    btn_crop = new QPushButton(QStringLiteral("框选截图区域"));
    btn_manual_upload = new QPushButton(QStringLiteral("手动上传"));
    btn_min_tray = new QPushButton(QStringLiteral("最小化托盘"));
    btn_run->setObjectName(QStringLiteral("btn_run"));
    btn_crop->setObjectName(QStringLiteral("btn_crop"));
    btn_manual_upload->setObjectName(QStringLiteral("btn_manual_upload"));
    btn_min_tray->setObjectName(QStringLiteral("btn_min_tray"));
    show_run_look(false);
    btn_crop->setStyleSheet(button_style(QString::fromLatin1(COLOUR_CROP)));
    btn_manual_upload->setStyleSheet(button_style(QString::fromLatin1(COLOUR_MANUAL)));
    btn_min_tray->setStyleSheet(button_style(QString::fromLatin1(COLOUR_TRAY)));

    // Nine characters of the button font; CJK labels are wider than Latin digits, so a label
    // that would not fit widens all four alike rather than being cut.
    const QFontMetrics metrics = btn_run->fontMetrics();
    const std::initializer_list<QPushButton*> buttons = {btn_run, btn_crop, btn_manual_upload,
                                                         btn_min_tray};
    int button_width = metrics.horizontalAdvance(QLatin1Char('0')) * BUTTON_WIDTH_CHARS;
    for (const QPushButton* button : buttons) {
        button_width =
            std::max(button_width, metrics.horizontalAdvance(button->text()) + BUTTON_TEXT_MARGIN);
    }
    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(0);
    button_row->addStretch(1);
    for (QPushButton* button : buttons) {
        button->setFixedWidth(button_width);
        button_row->addSpacing(BUTTON_SIDE_GAP);
        button_row->addWidget(button);
        button_row->addSpacing(BUTTON_SIDE_GAP);
    }
    button_row->addStretch(1);
    settings_column->addSpacing(BUTTON_ROW_GAP);
    settings_column->addLayout(button_row);
    settings_column->addSpacing(BUTTON_ROW_GAP);
    settings_column->addStretch(1);

    auto* settings_frame = new QGroupBox(QStringLiteral("参数设置"));
    settings_frame->setLayout(settings_column);
    settings_frame->setMinimumWidth(SETTINGS_WIDTH);

    label_preview = new QLabel(QStringLiteral("等待截图..."));
    label_preview->setObjectName(QStringLiteral("label_preview"));
    label_preview->setAlignment(Qt::AlignCenter);
    // A shown picture must not make the pane ask for more room.
    label_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* preview_frame = new QGroupBox(QStringLiteral("实时截图预览"));
    auto* preview_layout = new QVBoxLayout(preview_frame);
    preview_layout->addWidget(label_preview);

    log_text = new QPlainTextEdit;
    log_text->setObjectName(QStringLiteral("log_text"));
    log_text->setReadOnly(true);
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* log_frame = new QGroupBox(QStringLiteral("运行日志"));
    auto* log_layout = new QVBoxLayout(log_frame);
    log_layout->addWidget(log_text);

    auto* right_split = new QSplitter(Qt::Vertical);
    right_split->addWidget(preview_frame);
    right_split->addWidget(log_frame);
    right_split->setStretchFactor(0, 2);
    right_split->setStretchFactor(1, 1);

    auto* main_split = new QSplitter(Qt::Horizontal);
    main_split->addWidget(settings_frame);
    main_split->addWidget(right_split);
    main_split->setStretchFactor(0, 1);
    main_split->setStretchFactor(1, 3);
    main_split->setChildrenCollapsible(false);

    auto* central = new QWidget;
    auto* central_layout = new QHBoxLayout(central);
    central_layout->setContentsMargins(PANE_MARGIN, PANE_MARGIN, PANE_MARGIN, PANE_MARGIN);
    central_layout->addWidget(main_split);
    setCentralWidget(central);

    const int inner_width = WINDOW_W - 2 * PANE_MARGIN - main_split->handleWidth();
    const int inner_height = WINDOW_H - 2 * PANE_MARGIN - right_split->handleWidth();
    const int settings_request = std::max(SETTINGS_WIDTH, settings_frame->sizeHint().width());
    const int log_request =
        log_text->fontMetrics().horizontalAdvance(QLatin1Char('0')) * LOG_COLUMNS +
        log_text->verticalScrollBar()->sizeHint().width();
    const int spare = std::max(0, inner_width - settings_request - log_request);
    const int settings_width = settings_request + spare / 4;
    main_split->setSizes({settings_width, inner_width - settings_width});
    right_split->setSizes({inner_height * 2 / 3, inner_height - inner_height * 2 / 3});

    update_interval_text(state_->interval_var.get());
    update_sens_text(state_->sensitivity_var.get());
    update_quality_text(state_->quality_var.get());

    connect(slider_interval, &QSlider::valueChanged, this, [this](int position) {
        const double value = position / SLIDER_SCALE;
        state_->interval_var.set(value);
        update_interval_text(value);
    });
    connect(slider_sens, &QSlider::valueChanged, this, [this](int position) {
        const double value = position / SLIDER_SCALE;
        state_->sensitivity_var.set(value);
        update_sens_text(value);
    });
    connect(slider_quality, &QSlider::valueChanged, this, [this](int position) {
        const double value = position / SLIDER_SCALE;
        state_->quality_var.set(value);
        update_quality_text(value);
    });
    connect(url_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { state_->url_var.set(text.toStdString()); });
    connect(hide_cursor_check, &QCheckBox::toggled, this,
            [this](bool checked) { state_->hide_cursor_var.set(checked); });
    connect(btn_run, &QPushButton::clicked, this, [this] { toggle_run(); });
    connect(btn_crop, &QPushButton::clicked, this, [this] { open_crop_window(); });
    connect(btn_manual_upload, &QPushButton::clicked, this, [this] { manual_upload(); });
    connect(btn_min_tray, &QPushButton::clicked, this, [this] { minimize_to_tray(); });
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

void ScreenUploadApp::show_run_look(bool running) {
    btn_run->setText(running ? QStringLiteral("暂停监控") : QStringLiteral("启动监控"));
    btn_run->setStyleSheet(
        button_style(QString::fromLatin1(running ? COLOUR_RUN_ON : COLOUR_RUN_OFF)));
}

void ScreenUploadApp::toggle_run() {
    switch (monitor_->toggle_run()) {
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
    if (monitor_->manual_upload() == ManualResult::not_running) {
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
    // Without a compositor the overlay's opacity shows nothing; it darkens the picture instead.
    const OverlayShade shade =
        compositor_running() ? OverlayShade::window_opacity : OverlayShade::painted;
    auto* overlay = new CropOverlay(std::move(whole_desktop), shade, this);
    connect(overlay, &CropOverlay::area_chosen, this, [this](Rect area) {
        state_->crop_area.set(area);
        state_->log(QStringLiteral("已更新截取范围：左%1 上%2 宽%3 高%4")
                        .arg(area.left)
                        .arg(area.top)
                        .arg(area.width)
                        .arg(area.height)
                        .toStdString());
    });
    overlay->open();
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
    monitor_->stop();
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

void ScreenUploadApp::append_log_lines(const QString& lines) {
    log_text->appendPlainText(lines);
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Paint now: a line logged inside a long handler on this thread (the manual upload) must
    // show before the handler returns. Running the event loop here instead could re-enter
    // handlers, even the one that destroys this window.
    log_text->repaint();
}

void ScreenUploadApp::update_preview_ui(const Picture& pil_img) {
    preview_->show_picture(pil_img);
}

}  // namespace quillmere
