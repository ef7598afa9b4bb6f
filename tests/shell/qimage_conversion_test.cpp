#include "shell/qimage_conversion.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <QColor>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/fixtures.h"

namespace quillmere {
namespace {

TEST(QImageConversion, ToQImageIsADeepRgb888Copy) {
    Picture picture(3, 2);
    picture.set_pixel(0, 0, {255, 0, 0});
    picture.set_pixel(2, 1, {1, 2, 3});
    const QImage image = to_qimage(picture);
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(2, 1), qRgb(1, 2, 3));
    picture.set_pixel(0, 0, {0, 0, 0});
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(QImageConversion, FromQImageTakesAnyFormat) {
    // Rows of odd width carry padding in most formats; alpha is dropped, not blended.
    const QImage::Format formats[] = {QImage::Format_RGB888,   QImage::Format_RGB32,
                                      QImage::Format_ARGB32,   QImage::Format_ARGB32_Premultiplied,
                                      QImage::Format_RGBA8888, QImage::Format_BGR888};
    for (const QImage::Format format : formats) {
        SCOPED_TRACE(format);
        QImage image(5, 3, format);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                image.setPixel(x, y, qRgb(x * 50, y * 80, 7));
            }
        }
        const Picture picture = from_qimage(image);
        ASSERT_EQ(picture.size(), (Size{5, 3}));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(picture.pixel(x, y), (Rgb{static_cast<std::uint8_t>(x * 50),
                                                    static_cast<std::uint8_t>(y * 80), 7}))
                    << x << "," << y;
            }
        }
    }
}

TEST(QImageConversion, GreyAndIndexedPicturesBecomeRgb) {
    QImage grey(4, 1, QImage::Format_Grayscale8);
    grey.fill(Qt::black);
    grey.setPixel(2, 0, qRgb(77, 77, 77));
    EXPECT_EQ(from_qimage(grey).pixel(2, 0), (Rgb{77, 77, 77}));
    EXPECT_EQ(from_qimage(grey).pixel(1, 0), (Rgb{0, 0, 0}));

    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    EXPECT_EQ(from_qimage(indexed).pixel(0, 0), (Rgb{200, 100, 0}));
    EXPECT_EQ(from_qimage(indexed).pixel(1, 0), (Rgb{10, 20, 30}));
}

TEST(QImageConversion, NullImageGivesEmptyPicture) {
    EXPECT_TRUE(from_qimage(QImage()).empty());
}

TEST(QImageConversion, RoundTripKeepsEveryByte) {
    const Picture picture =
        load_picture(QString::fromStdString(testing::fixture_path("photo_like.png")));
    ASSERT_EQ(picture.size(), (Size{400, 300}));
    EXPECT_EQ(from_qimage(to_qimage(picture)), picture);
}

TEST(QImageConversion, LoadPictureFailsOnWhatItCannotDecode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text_file = dir.filePath("not_a_picture.png");
    QFile file(text_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is text, not a PNG");
    file.close();
    const QString cases[] = {dir.filePath("missing.png"), text_file, dir.path()};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(load_picture(path), std::runtime_error);
    }
}

}  // namespace
}  // namespace quillmere
