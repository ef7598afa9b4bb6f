#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quillmere {

// Keeps the program to one copy per user and display. The first copy listens on a local
// socket (a named pipe on Windows); a later one finds it there, asks it to show its window
// and ends instead of monitoring the same screen a second time.
class SingleInstance final : public QObject {
    Q_OBJECT

  public:
    // The socket's name for this user on this display.
    static QString default_name();

    explicit SingleInstance(QString name = default_name(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asks a copy already running to show its window and returns true when one took the
    // request; otherwise this copy starts listening and returns false.
    bool hand_over_or_listen();

    // Removes the socket, so that the next start does not find a stale one.
    void stop();

  signals:
    // A later start asked this copy to show its window.
    void show_requested();

  private:
    bool ask_running_copy();
    void listen();

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace quillmere
