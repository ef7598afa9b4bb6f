#pragma once

#include <cstdint>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "tests/shell/widget_test_support.h"

namespace quillmere::testing {

// A slide: cells of 32 device pixels, each of its own colour, so that a picture shifted or
// squeezed by even a few pixels no longer matches.
inline QImage slide_picture(QSize pixels, int seed) {
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // A colour of its own per cell and slide, so that the next slide differs everywhere.
            std::uint32_t h = std::uint32_t(x / 32) * 73856093u ^
                              std::uint32_t(y / 32) * 19349663u ^ std::uint32_t(seed) * 83492791u;
            h = (h ^ (h >> 13)) * 0x5bd1e995u;
            row[x] = qRgb(40 + (h & 0xff) % 200, 40 + ((h >> 8) & 0xff) % 200,
                          40 + ((h >> 16) & 0xff) % 200);
        }
    }
    return image;
}

// A frameless window over a whole screen that shows a slide pixel for pixel: placed on X11,
// full screen on Wayland, where a client cannot place its windows.
class SlideWindow final : public QWidget {
  public:
    explicit SlideWindow(QScreen* screen) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        create();
        windowHandle()->setScreen(screen);
        setGeometry(screen->geometry());
    }

    void show_slide(int seed) {
        seed_ = seed;
        picture_ = QImage();
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            showFullScreen();
        else
            show();
        update();
    }

    // Shows the slide and waits until it has been painted and has reached the screen. On
    // X11 a round trip tells; a Wayland compositor shows it at a frame of its own that no
    // client sees, a few of which pass within the margin.
    bool show_and_wait(int seed) {
        show_slide(seed);
        if (!wait_until([&] { return painted_ == seed; })) return false;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            round_trip_to_display();
        else
            QTest::qWait(300);
        return true;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        if (picture_.isNull() || picture_.devicePixelRatio() != ratio) {
            picture_ = slide_picture((QSizeF(size()) * ratio).toSize() + QSize(2, 2), seed_);
            picture_.setDevicePixelRatio(ratio);
        }
        QPainter(this).drawImage(QPointF(0, 0), picture_);
        painted_ = seed_;
    }

  private:
    int seed_ = 0;
    int painted_ = -1;
    QImage picture_;
};

}  // namespace quillmere::testing
