#pragma once

#include <QImage>
#include <QString>

#include "engine/picture.h"

namespace quillmere {

// A deep copy in QImage::Format_RGB888.
QImage to_qimage(const Picture& picture);

// Any QImage as an RGB picture; alpha is dropped. A null image gives an empty picture.
Picture from_qimage(const QImage& image);

// Decodes a picture file (PNG, JPEG, PPM ...); throws std::runtime_error when it cannot.
Picture load_picture(const QString& path);

}  // namespace quillmere
