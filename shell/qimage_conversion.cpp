#include "shell/qimage_conversion.h"

#include <cstring>
#include <stdexcept>

#include <QImageReader>

namespace quillmere {

QImage to_qimage(const Picture& picture) {
    QImage image(picture.width(), picture.height(), QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        std::memcpy(image.scanLine(y), picture.row(y), picture.stride());
    }
    return image;
}

Picture from_qimage(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);
    Picture picture(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(picture.row(y), rgb.constScanLine(y), picture.stride());
    }
    return picture;
}

Picture load_picture(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error("cannot read picture " + path.toStdString() + ": " +
                                 reader.errorString().toStdString());
    }
    return from_qimage(image);
}

}  // namespace quillmere
