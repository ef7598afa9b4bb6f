#include "shell/tray.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>

#include "engine/upload_client.h"
#include "platform/desktop_factory.h"
#include "shell/main_window.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/webp_decoding.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::ColourWindow;
using testing::HttpTestServer;
using testing::notification_icons;
using testing::ServerReply;
using testing::wait_until;
using testing::window_shown;
using testing::WindowShown;

const QColor FALLBACK_BLUE(30, 136, 229);

// An icon file of 32-bit pictures with alpha, one entry per image, as icon editors write them.
QByteArray ico_file(const std::vector<QImage>& images) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    std::vector<QByteArray> bodies;
    for (const QImage& source : images) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        QByteArray body;
        QDataStream bmp(&body, QIODevice::WriteOnly);
        bmp.setByteOrder(QDataStream::LittleEndian);
        // The bitmap header counts the colour rows and the mask rows together.
        bmp << quint32(40) << qint32(image.width()) << qint32(image.height() * 2) << quint16(1)
            << quint16(32) << quint32(0) << quint32(0) << qint32(0) << qint32(0) << quint32(0)
            << quint32(0);
        for (int y = image.height() - 1; y >= 0; --y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                bmp << quint8(qBlue(p)) << quint8(qGreen(p)) << quint8(qRed(p))
                    << quint8(qAlpha(p));
            }
        }
        const int mask_row = (image.width() + 31) / 32 * 4;
        for (int i = 0; i < mask_row * image.height(); ++i) bmp << quint8(0);
        bodies.push_back(body);
    }
    quint32 offset = 6 + 16 * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        out << quint8(images[i].width()) << quint8(images[i].height()) << quint8(0) << quint8(0)
            << quint16(1) << quint16(32) << quint32(bodies[i].size()) << offset;
        offset += bodies[i].size();
    }
    for (const QByteArray& body : bodies) out.writeRawData(body.constData(), body.size());
    return bytes;
}

QImage filled(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

bool all_pixels(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour) return false;
    return true;
}

TEST(TrayPicture, ComesFromSerIcoOrIsTheBlueSquare) {
    // Opaque green with a see-through corner: the alpha channel must survive.
    QImage large = filled(48, QColor(0, 200, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) large.setPixelColor(x, y, QColor(0, 0, 0, 0));
    const QImage blue_square = filled(64, FALLBACK_BLUE);
    struct Case {
        const char* name;
        std::optional<QByteArray> ser_ico;
        QImage expected;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, blue_square},
        {"largest of two sizes", ico_file({filled(16, Qt::red), large}), large},
        {"not an icon", QByteArray("this is no icon file"), blue_square},
        {"empty file", QByteArray(), blue_square},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.ser_ico) {
            QFile file(dir.filePath(QStringLiteral("ser.ico")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.ser_ico);
        }
        const QImage picture = tray_picture(dir.path());
        EXPECT_EQ(picture.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(picture, c.expected.convertToFormat(QImage::Format_RGBA8888));
    }
}

TEST(TraySignals, MenuAndClickOnlyPostTheirRequests) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tray tray(dir.path());
    int restores = 0;
    int quits = 0;
    QObject::connect(&tray, &Tray::restore_requested, &tray, [&] { ++restores; });
    QObject::connect(&tray, &Tray::quit_requested, &tray, [&] { ++quits; });
    struct Case {
        const char* name;
        std::function<void()> act;
        int restores;
        int quits;
    };
    const QList<QAction*> entries = tray.menu().actions();
    ASSERT_EQ(entries.size(), 2);
    const std::vector<Case> cases = {
        {"restore entry", [&] { entries[0]->trigger(); }, 1, 0},
        {"quit entry", [&] { entries[1]->trigger(); }, 0, 1},
        {"click", [&] { emit tray.icon().activated(QSystemTrayIcon::Trigger); }, 1, 0},
        {"context click", [&] { emit tray.icon().activated(QSystemTrayIcon::Context); }, 0, 0},
        {"middle click", [&] { emit tray.icon().activated(QSystemTrayIcon::MiddleClick); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restores = quits = 0;
        c.act();
        // Nothing runs inside the icon's own handling.
        EXPECT_EQ(restores + quits, 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(restores, c.restores);
        EXPECT_EQ(quits, c.quits);
    }
}

class TrayTest : public testing::ShownWindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(wait_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s))
            << "no notification area on this display";
        ShownWindowTest::SetUp();
    }

    void TearDown() override {
        ShownWindowTest::TearDown();
        // The icon leaves the notification area with the window.
        EXPECT_TRUE(wait_until([] { return notification_icons().empty(); }));
    }

    // Minimises and waits until the icon sits in the notification area.
    void minimise() {
        window_->minimize_to_tray();
        ASSERT_NE(window_->tray(), nullptr);
        ASSERT_TRUE(wait_until([] { return !notification_icons().empty(); }));
        ASSERT_TRUE(wait_until([&] { return window_shown(*window_) == WindowShown::withdrawn; }));
        EXPECT_FALSE(window_->isVisible());
    }

    bool restored() {
        return window_ && window_->isVisible() && window_->isActiveWindow() &&
               QGuiApplication::focusWindow() == window_->windowHandle() &&
               window_shown(*window_) == WindowShown::normal;
    }

    QAction* menu_entry(const QString& text) {
        for (QAction* action : window_->tray()->menu().actions())
            if (action->text() == text) return action;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }

    // Opens the icon's menu with a right click on it, then picks the entry at the given
    // place with the keyboard, as a user would.
    void pick_from_menu(int place) {
        const std::vector<QRect> icons = notification_icons();
        ASSERT_EQ(icons.size(), 1u);
        ASSERT_TRUE(testing::click(icons.front().center(), testing::Button::right));
        ASSERT_TRUE(wait_until([&] { return window_->tray()->menu().isVisible(); }));
        std::vector<Qt::Key> keys(place + 1, Qt::Key_Down);
        keys.push_back(Qt::Key_Return);
        ASSERT_TRUE(testing::press_keys(keys));
    }
};

TEST_F(TrayTest, MinimiseHidesTheWindowAndShowsTheIcon) {
    EXPECT_EQ(window_->tray(), nullptr);
    minimise();
    Tray* tray = window_->tray();
    EXPECT_TRUE(tray->icon().isVisible());
    EXPECT_EQ(tray->icon().toolTip(), QStringLiteral("Quillmere"));
    EXPECT_EQ(tray->icon().objectName(), QStringLiteral("screen_cap"));
    // No ser.ico in the program directory: the blue square.
    EXPECT_TRUE(all_pixels(tray->icon().icon().pixmap(64, 64).toImage(), FALLBACK_BLUE));
    QStringList entries;
    for (const QAction* action : tray->menu().actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("恢复窗口"), QStringLiteral("退出程序")}));
    EXPECT_EQ(notification_icons().size(), 1u);
}

TEST_F(TrayTest, TheIconTakesItsPictureFromSerIco) {
    QFile file(program_dir_.filePath(QStringLiteral("ser.ico")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ico_file({filled(32, QColor(200, 40, 40))}));
    file.close();
    minimise();
    EXPECT_TRUE(
        all_pixels(window_->tray()->icon().icon().pixmap(32, 32).toImage(), QColor(200, 40, 40)));
}

TEST_F(TrayTest, MinimiseRestoreMinimiseKeepsOneIcon) {
    minimise();
    Tray* first = window_->tray();

    menu_entry(QStringLiteral("恢复窗口"))->trigger();
    ASSERT_TRUE(wait_until([&] { return restored(); }));
    EXPECT_EQ(notification_icons().size(), 1u);

    minimise();
    EXPECT_EQ(window_->tray(), first);
    EXPECT_EQ(notification_icons().size(), 1u);
}

TEST_F(TrayTest, RestoreFromTheMenuByMouseAndKeyboard) {
    minimise();
    pick_from_menu(0);
    ASSERT_TRUE(wait_until([&] { return restored(); }));
    EXPECT_EQ(notification_icons().size(), 1u);
}

TEST_F(TrayTest, AClickOnTheIconRestores) {
    minimise();
    const std::vector<QRect> icons = notification_icons();
    ASSERT_EQ(icons.size(), 1u);
    ASSERT_TRUE(testing::click(icons.front().center()));
    ASSERT_TRUE(wait_until([&] { return restored(); }));
}

TEST_F(TrayTest, QuitFromTheMenuEndsTheWindowAndTheIcon) {
    HttpTestServer server;
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(window_->is_running());
    minimise();

    pick_from_menu(1);
    ASSERT_TRUE(wait_until([&] { return window_.isNull(); }));
    EXPECT_TRUE(wait_until([] { return notification_icons().empty(); }));
}

// The colour at a desktop point in the newest picture the server received, if it received any.
std::optional<Rgb> newest_upload_colour(const HttpTestServer& server, const Rect& crop,
                                        QPoint desktop_point) {
    const std::vector<testing::ReceivedRequest> requests = server.requests();
    if (requests.empty() || requests.back().parts.size() != 1) return std::nullopt;
    const std::optional<testing::DecodedWebp> picture =
        testing::decode_webp(requests.back().parts[0].content);
    if (!picture) return std::nullopt;
    const int x = (desktop_point.x() - crop.left) * picture->width / crop.width;
    const int y = (desktop_point.y() - crop.top) * picture->height / crop.height;
    return picture->pixel(x, y);
}

TEST_F(TrayTest, MonitoringGoesOnWhileHidden) {
    HttpTestServer server;
    window_->findChild<QSlider*>(QStringLiteral("slider_interval"))->setValue(20);
    testing::start_monitoring(*window_, server.url());
    ASSERT_TRUE(window_->is_running());
    ASSERT_TRUE(server.wait_for_requests(1, 20s));
    minimise();

    // A big window that changes colour while the program is hidden. Each colour must reach
    // the endpoint in a picture that shows it: a request alone might carry a capture taken
    // before the window repainted.
    ColourWindow painted(QRect(100, 100, 900, 700));
    for (const QColor colour : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::white)}) {
        SCOPED_TRACE(colour.name().toStdString());
        painted.show(colour);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&painted.widget()));
        const qreal ratio = painted.widget().devicePixelRatioF();
        const QPoint centre = painted.widget().geometry().center() * ratio;
        const Rect crop = state_->crop_area.get();
        const auto grey = static_cast<std::uint8_t>(colour.red());
        ASSERT_TRUE(wait_until(
            [&] {
                const std::optional<Rgb> seen = newest_upload_colour(server, crop, centre);
                return seen && testing::near(*seen, Rgb{grey, grey, grey});
            },
            20s));
        EXPECT_FALSE(window_->isVisible());
        EXPECT_EQ(window_shown(*window_), WindowShown::withdrawn);
    }
    EXPECT_TRUE(window_->is_running());
}

TEST_F(TrayTest, YesInTheCloseBoxMinimisesToTheTray) {
    {
        testing::BoxAnswerer answerer(QMessageBox::Yes);
        window_->close();
        ASSERT_EQ(answerer.seen().size(), 1u);
    }
    ASSERT_FALSE(window_.isNull());
    ASSERT_NE(window_->tray(), nullptr);
    EXPECT_TRUE(wait_until([] { return notification_icons().size() == 1; }));
    EXPECT_TRUE(wait_until([&] { return window_shown(*window_) == WindowShown::withdrawn; }));
}

}  // namespace
}  // namespace quillmere
