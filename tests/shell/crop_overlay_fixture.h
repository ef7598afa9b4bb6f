#pragma once

#include <utility>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QScreen>

#include "shell/crop_picker.h"

namespace quillmere::testing {

inline const QColor OVERLAY_BACKGROUND{0x40, 0x40, 0x40};
inline const QColor OVERLAY_SQUARE{0x20, 0x60, 0xe0};
inline const QRect OVERLAY_SQUARE_BOX{600, 300, 100, 100};

// A picture of the screen's real pixel size: grey with one blue square.
inline QImage fake_desktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen->virtualGeometry().size() * screen->devicePixelRatio();
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(OVERLAY_BACKGROUND);
    QPainter(&picture).fillRect(OVERLAY_SQUARE_BOX, OVERLAY_SQUARE);
    return picture;
}

// The fake desktop on the primary screen, as one monitor; not yet open.
inline CropPicker* fake_picker(OverlayShade shade = OverlayShade::window_opacity) {
    QImage picture = fake_desktop();
    const Size size{picture.width(), picture.height()};
    return new CropPicker(std::move(picture), overlay_screens({}, size), shade);
}

}  // namespace quillmere::testing
