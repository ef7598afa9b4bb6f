// A stand-in for a presentation program: one full-screen window showing a "slide", a frame
// colour around a 2 x 2 board of two colours in the middle half of the screen.
// Commands on stdin, one per line:
//   slide FRAME FIRST SECOND FLIP   colours as RRGGBB; FIRST fills the top-left and
//                                   bottom-right squares of the board, or the other two
//                                   when FLIP is 1
//   fade MS FRAME FIRST SECOND FLIP the same slide, crossfaded in over MS milliseconds
//   wipe MS FRAME FIRST SECOND FLIP the same slide, uncovered from the left over MS
//   video X Y W H                   a region that plays a moving picture from now on
//   video off                       the region gone, the slide shown whole again
//   quit
// Prints "ready WINDOW_ID WIDTH HEIGHT" once the window is on screen, "shown FRAMES" after
// each slide has been painted (FRAMES: those painted during its transition, at 30 a second
// when nothing was dropped), and "video" once the region has started.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QPainter>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int FRAME_MS = 33;

QColor mix(const QColor& from, const QColor& to, double done) {
    const auto channel = [done](int a, int b) {
        return static_cast<int>(a + (b - a) * done + 0.5);
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// The colours of a slide: its frame and the board's squares, row by row.
struct Slide {
    QColor frame{0x40, 0x40, 0x40};
    QColor squares[4]{
        {0x80, 0x80, 0x80}, {0x20, 0x20, 0x20}, {0x20, 0x20, 0x20}, {0x80, 0x80, 0x80}};

    static Slide of(QColor frame, QColor first, QColor second, bool flip) {
        Slide slide{frame, {}};
        for (int square = 0; square < 4; ++square) {
            const bool diagonal = (square / 2 == square % 2) != flip;
            slide.squares[square] = diagonal ? first : second;
        }
        return slide;
    }
    bool valid() const {
        return frame.isValid() && std::all_of(std::begin(squares), std::end(squares),
                                              [](const QColor& c) { return c.isValid(); });
    }
    // The crossfade's picture at done (0 to 1) from this slide to to.
    Slide mixed(const Slide& to, double done) const {
        Slide slide{mix(frame, to.frame, done), {}};
        for (int square = 0; square < 4; ++square) {
            slide.squares[square] = mix(squares[square], to.squares[square], done);
        }
        return slide;
    }
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class SlideWindow final : public QWidget {
  public:
    SlideWindow() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&ticks_, &QTimer::timeout, this, [this] { tick(); });
        ticks_.setTimerType(Qt::PreciseTimer);
        ticks_.start(FRAME_MS);
    }

    // words: [command, (MS,) FRAME, FIRST, SECOND, FLIP]
    bool show_slide(const QStringList& words) {
        const bool moving = words.value(0) != QLatin1String("slide");
        if (words.size() != (moving ? 6 : 5)) return false;
        const int at = moving ? 2 : 1;
        const Slide next = Slide::of(
            QColor(QLatin1Char('#') + words[at]), QColor(QLatin1Char('#') + words[at + 1]),
            QColor(QLatin1Char('#') + words[at + 2]), words[at + 3] == QLatin1String("1"));
        if (!next.valid()) return false;
        from_ = shown_;
        to_ = next;
        wipe_ = words[0] == QLatin1String("wipe");
        duration_ms_ = moving ? std::max(1, words[1].toInt()) : 0;
        frames_ = 0;
        clock_.start();
        announce_when_done_ = true;
        tick();
        return true;
    }

    bool set_video(const QStringList& words) {
        if (words.size() == 2 && words[1] == QLatin1String("off")) {
            video_ = QRect();
        } else if (words.size() == 5) {
            video_ = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        } else {
            return false;
        }
        repaint();
        return true;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (wipe_ && progress_ < 1.0) {
            paint_slide(painter, from_);
            painter.setClipRect(QRect(0, 0, static_cast<int>(width() * progress_), height()));
            paint_slide(painter, to_);
            painter.setClipping(false);
        } else {
            paint_slide(painter, shown_);
        }
        if (!video_.isEmpty()) {
            // Blocks of 50 pixels, each light or dark at random every frame, as a film's
            // picture changes all over: no two frames alike.
            std::uint32_t noise = 2654435761U * static_cast<std::uint32_t>(video_frame_ + 1);
            for (int y = video_.top(); y < video_.bottom(); y += 50) {
                for (int x = video_.left(); x < video_.right(); x += 50) {
                    noise = noise * 1664525U + 1013904223U;
                    const int level = noise >> 31 ? 230 : 25;
                    painter.fillRect(QRect(x, y, 50, 50) & video_, QColor(level, level, level));
                }
            }
        }
        if (!announced_) {
            announced_ = true;
            QTimer::singleShot(0, this, [this] {
                say("ready " + std::to_string(static_cast<unsigned long long>(winId())) + " " +
                    std::to_string(width()) + " " + std::to_string(height()));
            });
        }
    }

  private:
    void paint_slide(QPainter& painter, const Slide& slide) {
        painter.fillRect(rect(), slide.frame);
        const int w = width(), h = height();
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 2; ++col) {
                // Exact quarter lines, the same ones the driver computes.
                const QRect square(QPoint(w * (1 + col) / 4, h * (1 + row) / 4),
                                   QPoint(w * (2 + col) / 4 - 1, h * (2 + row) / 4 - 1));
                painter.fillRect(square, slide.squares[row * 2 + col]);
            }
        }
    }

    // One frame: the transition's next step, the video's next picture.
    void tick() {
        const bool in_transition = announce_when_done_;
        if (in_transition) {
            progress_ = duration_ms_ == 0
                            ? 1.0
                            : std::min(1.0, static_cast<double>(clock_.elapsed()) / duration_ms_);
            shown_ = wipe_ ? to_ : from_.mixed(to_, progress_);
            ++frames_;
        }
        if (!video_.isEmpty()) ++video_frame_;
        if (in_transition || !video_.isEmpty()) repaint();
        if (in_transition && progress_ >= 1.0) {
            announce_when_done_ = false;
            // Printed from the event loop, after the painted frame has gone to the server.
            QTimer::singleShot(0, this,
                               [frames = frames_] { say("shown " + std::to_string(frames)); });
        }
    }

    Slide shown_, from_, to_;
    bool wipe_ = false;
    int duration_ms_ = 0;
    double progress_ = 1.0;
    int frames_ = 0;
    QElapsedTimer clock_;
    bool announce_when_done_ = false;
    QRect video_;
    int video_frame_ = 0;
    QTimer ticks_;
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
        const QString& verb = words.value(0);
        if (verb == QLatin1String("quit")) {
            QApplication::quit();
        } else if (verb == QLatin1String("video") && window.set_video(words)) {
            say("video");
        } else if (!((verb == QLatin1String("slide") || verb == QLatin1String("fade") ||
                      verb == QLatin1String("wipe")) &&
                     window.show_slide(words))) {
            say("error");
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
