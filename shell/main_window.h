#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <QMainWindow>
#include <QString>

#include "engine/app_state.h"
#include "engine/picture.h"
#include "engine/scan_loop.h"
#include "engine/screen_capture.h"
#include "engine/upload_client.h"
#include "shell/ui_mailbox.h"

class QCloseEvent;
class QLabel;
class QPushButton;

namespace quillmere {

class LogView;
class PreviewPane;
class Tray;

// Who made the program, and where to find it; both shown in the window title.
inline constexpr const char* AUTHOR_CREDIT = "羽湖工坊";
inline constexpr const char* HOME_ADDRESS = "https://quillmere.example";
// The window's size where the screen has room for it.
inline constexpr int WINDOW_W = 1200;
inline constexpr int WINDOW_H = 720;
// How long the screens must keep still before a change of the layout is looked at.
inline constexpr int SCREEN_SETTLE_MS = 300;

// The engine objects the window drives, and what it asks of the desktop beside them; the
// program wires them (app/engine_parts.h). The scan thread shares the engine objects, so
// they stay alive as long as a loop still in an upload needs them, even after the window is
// gone.
struct EngineParts {
    std::shared_ptr<AppState> state;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<const UploadClient> uploader;
    // Holds ser.ico.
    std::filesystem::path program_dir;
    // Whether a compositor blends windows, so that the crop picker's opacity shows; asked
    // each time the overlay opens.
    std::function<bool()> compositor_running;
};

// The main window: settings on the left, live preview above the run log on the right.
// Create it with new: quit_app() deletes it.
class ScreenUploadApp : public QMainWindow {
    Q_OBJECT

  public:
    explicit ScreenUploadApp(EngineParts parts, QWidget* parent = nullptr);
    ~ScreenUploadApp() override;

    void toggle_run();
    // Whether monitoring is on.
    bool is_running() const { return scan_loop_->is_running(); }
    void manual_upload();
    void open_crop_window();
    void minimize_to_tray();
    // Shows the window again, raised and with the keyboard focus.
    void real_restore();
    void on_close_window();
    void quit_app();

    void update_interval_text(double val);
    void update_sens_text(double val);
    void update_quality_text(double val);
    // Shows pil_img, which the scan loop has scaled to fit, in the preview; does nothing while
    // the preview is under 50 pixels either way.
    void update_preview_ui(PreviewUpdate pil_img);

    AppState& state() { return *state_; }
    Desktop& desktop() { return *desktop_; }
    // The notification-area icon; none before the first minimise and after quit_app.
    Tray* tray() { return tray_icon.get(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_ui();
    // Checks the crop area against the monitors whenever they change.
    void watch_screens();
    // Logs, once until it is on a monitor again, that the crop area lies off every one.
    void check_crop_area_on_screen();
    void show_run_look(bool running);
    // Appends a batch of lines, oldest first, and scrolls to the end.
    void append_log_lines(const QStringList& lines, UiMailbox::Delivery delivery);

    std::shared_ptr<AppState> state_;
    std::shared_ptr<Desktop> desktop_;
    std::function<bool()> compositor_running_;
    std::shared_ptr<const UploadClient> uploader_;
    std::shared_ptr<UiMailbox> mailbox_;
    std::unique_ptr<ScanLoop> scan_loop_;
    std::filesystem::path program_dir_;
    bool quitting_ = false;
    bool crop_area_off_screen_logged_ = false;
    // None until the first minimise; then the one icon until quit_app.
    std::unique_ptr<Tray> tray_icon;

    QLabel* slider_interval_label = nullptr;
    QLabel* slider_sens_label = nullptr;
    QLabel* slider_quality_label = nullptr;
    QPushButton* btn_run = nullptr;
    QPushButton* btn_crop = nullptr;
    QPushButton* btn_manual_upload = nullptr;
    QPushButton* btn_min_tray = nullptr;
    QLabel* label_preview = nullptr;
    LogView* log_text = nullptr;
    // Publishes the preview's box to the scan loop and holds the picture on show.
    PreviewPane* preview_ = nullptr;
};

}  // namespace quillmere
