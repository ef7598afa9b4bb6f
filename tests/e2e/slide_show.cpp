// A stand-in for a presentation program: one full-screen window showing a "slide", a frame
// colour around a 2 x 2 board of two colours in the middle half of the screen.
// Commands on stdin, one per line:
//   slide FRAME FIRST SECOND FLIP   colours as RRGGBB; FIRST fills the top-left and
//                                   bottom-right squares of the board, or the other two
//                                   when FLIP is 1
//   quit
// Prints "ready WINDOW_ID WIDTH HEIGHT" once the window is on screen and "shown" after each
// slide has been painted.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

class SlideWindow final : public QWidget {
  public:
    SlideWindow() { setAttribute(Qt::WA_OpaquePaintEvent); }

    bool show_slide(const QStringList& words) {
        if (words.size() != 5) return false;
        const QColor frame(QLatin1Char('#') + words[1]);
        const QColor first(QLatin1Char('#') + words[2]);
        const QColor second(QLatin1Char('#') + words[3]);
        if (!frame.isValid() || !first.isValid() || !second.isValid()) return false;
        frame_ = frame;
        first_ = first;
        second_ = second;
        flip_ = words[4] == QLatin1String("1");
        repaint();
        return true;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), frame_);
        const int w = width(), h = height();
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 2; ++col) {
                const bool diagonal = (row == col) != flip_;
                // Exact quarter lines, the same ones the driver computes.
                const QRect square(QPoint(w * (1 + col) / 4, h * (1 + row) / 4),
                                   QPoint(w * (2 + col) / 4 - 1, h * (2 + row) / 4 - 1));
                painter.fillRect(square, diagonal ? first_ : second_);
            }
        }
        if (!announced_) {
            announced_ = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("ready %llu %d %d\n", static_cast<unsigned long long>(winId()), width(),
                            height());
                std::fflush(stdout);
            });
        }
    }

  private:
    QColor frame_{0x40, 0x40, 0x40};
    QColor first_{0x80, 0x80, 0x80};
    QColor second_{0x20, 0x20, 0x20};
    bool flip_ = false;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SlideWindow window;
    window.setWindowTitle(QStringLiteral("slide show"));
    window.showFullScreen();

    // Commands are read on a thread of their own (stdin cannot be watched by the event loop on
    // Windows) and carried out on the window's thread.
    const auto command = [&window](const std::string& line) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("quit")) {
            QApplication::quit();
        } else if (words.value(0) == QLatin1String("slide") && window.show_slide(words)) {
            // Printed from the event loop, after the painted frame has gone to the server.
            QTimer::singleShot(0, &window, [] {
                std::printf("shown\n");
                std::fflush(stdout);
            });
        } else {
            std::printf("error\n");
            std::fflush(stdout);
        }
    };
    std::thread([&window, command] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            QMetaObject::invokeMethod(
                &window, [command, line] { command(line); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            &window, [] { QApplication::quit(); }, Qt::QueuedConnection);
    }).detach();
    return QApplication::exec();
}
