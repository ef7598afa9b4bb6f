// A native Wayland client for the capture tests: a full-screen window in four quadrants of
// the colours given as #rrggbb arguments (top left, top right, bottom left, bottom right).
// Each line of four colours read from standard input repaints it.
#include <cstdio>
#include <string>

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

namespace {

class ColourPanel final : public QRasterWindow {
  public:
    explicit ColourPanel(QStringList colours) { set_colours(std::move(colours)); }

    bool set_colours(const QStringList& colours) {
        if (colours.size() != 4) return false;
        for (int i = 0; i < 4; ++i) {
            colours_[i] = QColor::fromString(colours[i]);
            if (!colours_[i].isValid()) return false;
        }
        update();
        return true;
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const int half_w = width() / 2;
        const int half_h = height() / 2;
        painter.fillRect(0, 0, half_w, half_h, colours_[0]);
        painter.fillRect(half_w, 0, width() - half_w, half_h, colours_[1]);
        painter.fillRect(0, half_h, half_w, height() - half_h, colours_[2]);
        painter.fillRect(half_w, half_h, width() - half_w, height() - half_h, colours_[3]);
    }

  private:
    QColor colours_[4];
};

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    ColourPanel panel(QGuiApplication::arguments().mid(1));
    panel.showFullScreen();

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &panel, [&] {
        char line[256];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            QGuiApplication::quit();
            return;
        }
        const QStringList colours =
            QString::fromUtf8(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!panel.set_colours(colours)) std::fprintf(stderr, "colour_panel: bad line %s", line);
    });
    return QGuiApplication::exec();
}
