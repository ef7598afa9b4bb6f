#include "shell/main_window.h"

#include <cmath>

#include <QCheckBox>
#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>

#include "shell/log_view.h"
#include "shell/preview_pane.h"

// The window's widgets and their looks; what they do lives in main_window.cpp.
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

}  // namespace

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

    log_text = new LogView;
    log_text->setObjectName(QStringLiteral("log_text"));
    // The bar's range changes with every line. It paints all of itself, so nothing beneath
    // it needs painting first: the frame's style would otherwise look its border image up
    // anew each time.
    log_text->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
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

void ScreenUploadApp::show_run_look(bool running) {
    btn_run->setText(running ? QStringLiteral("暂停监控") : QStringLiteral("启动监控"));
    btn_run->setStyleSheet(
        button_style(QString::fromLatin1(running ? COLOUR_RUN_ON : COLOUR_RUN_OFF)));
}

}  // namespace quillmere
