#pragma once

#include <memory>

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace quillmere {

// The notification-area icon. It only says what the user asked for; its signals are emitted
// from a posted call, never from inside the icon's or the menu's own event handling, so the
// receiver may hide, show or delete whatever it likes, this object included.
class Tray final : public QObject {
    Q_OBJECT

  public:
    // Reads its picture from ser.ico in program_dir. Not shown until show().
    explicit Tray(const QString& program_dir, QObject* parent = nullptr);
    ~Tray() override;

    void show();
    // Takes the icon out of the notification area.
    void stop();

    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

  signals:
    void restore_requested();
    void quit_requested();

  private:
    void post_restore();
    void post_quit();

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// The largest picture of program_dir/ser.ico as RGBA, or a 64 x 64 square of (30, 136, 229)
// when there is none to read.
QImage tray_picture(const QString& program_dir);

}  // namespace quillmere
