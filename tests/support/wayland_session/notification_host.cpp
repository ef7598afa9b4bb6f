// The host side of the StatusNotifierItem protocol, as the panel of a Wayland desktop offers
// it, for the shell tests: it owns org.kde.StatusNotifierWatcher on the session bus, prints
// "ready" and then "registered SERVICE" for each icon that registers, and on a line
// "activate" from standard input clicks the last icon (its Activate method).
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

namespace {

class StatusNotifierWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

  public:
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }
    QStringList items() const { return items_; }

  public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        items_ << service;
        std::printf("registered %s\n", qPrintable(service));
        std::fflush(stdout);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString& /*service*/) {}

  signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

  private:
    QStringList items_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    StatusNotifierWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "notification_host: cannot own org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &watcher, [&] {
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            QCoreApplication::quit();
            return;
        }
        if (QString::fromUtf8(line).trimmed() == QStringLiteral("activate") &&
            !watcher.items().isEmpty()) {
            bus.asyncCall(QDBusMessage::createMethodCall(
                              watcher.items().back(), QStringLiteral("/StatusNotifierItem"),
                              QStringLiteral("org.kde.StatusNotifierItem"),
                              QStringLiteral("Activate"))
                          << 0 << 0);
        }
    });
    return QCoreApplication::exec();
}

#include "notification_host.moc"
