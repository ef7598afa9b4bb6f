#include "shell/tray.h"

#include <algorithm>

#include <QAction>
#include <QColor>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace quillmere {

namespace {

constexpr int FALLBACK_SIDE = 64;
const QColor FALLBACK_COLOUR{30, 136, 229};

}  // namespace

QImage tray_picture(const QString& program_dir) {
    QImageReader reader(QDir(program_dir).filePath(QStringLiteral("ser.ico")));
    QImage largest;
    // An icon file holds several sizes; the notification area scales the largest best.
    for (int i = 0, count = std::max(reader.imageCount(), 1); i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage frame = reader.read();
        if (frame.isNull()) break;
        if (largest.isNull() || frame.width() * frame.height() > largest.width() * largest.height())
            largest = frame;
    }
    if (!largest.isNull()) return largest.convertToFormat(QImage::Format_RGBA8888);
    QImage square(FALLBACK_SIDE, FALLBACK_SIDE, QImage::Format_RGBA8888);
    square.fill(FALLBACK_COLOUR);
    return square;
}

Tray::Tray(const QString& program_dir, QObject* parent)
    : QObject(parent),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    setObjectName(QStringLiteral("screen_cap"));
    icon_->setObjectName(QStringLiteral("screen_cap"));
    icon_->setIcon(QIcon(QPixmap::fromImage(tray_picture(program_dir))));
    icon_->setToolTip(QStringLiteral("Quillmere"));

    const QAction* restore = menu_->addAction(QStringLiteral("恢复窗口"));
    const QAction* quit = menu_->addAction(QStringLiteral("退出程序"));
    connect(restore, &QAction::triggered, this, &Tray::post_restore);
    connect(quit, &QAction::triggered, this, &Tray::post_quit);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) post_restore();
            });
    icon_->setContextMenu(menu_.get());
}

Tray::~Tray() {
    icon_->hide();
}

void Tray::show() {
    icon_->show();
}

void Tray::stop() {
    icon_->hide();
}

void Tray::post_restore() {
    QMetaObject::invokeMethod(this, &Tray::restore_requested, Qt::QueuedConnection);
}

void Tray::post_quit() {
    QMetaObject::invokeMethod(this, &Tray::quit_requested, Qt::QueuedConnection);
}

}  // namespace quillmere
