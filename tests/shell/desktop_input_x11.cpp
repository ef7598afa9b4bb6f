#include "tests/shell/desktop_input.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "tests/shell/x11_tools.h"

namespace quillmere::testing {

namespace {

QString number(int value) {
    return QString::number(value);
}

int button_number(Button button) {
    return button == Button::left ? 1 : 3;
}

QString key_name(Qt::Key key) {
    switch (key) {
        case Qt::Key_Escape:
            return QStringLiteral("Escape");
        case Qt::Key_Return:
            return QStringLiteral("Return");
        case Qt::Key_Tab:
            return QStringLiteral("Tab");
        case Qt::Key_Space:
            return QStringLiteral("space");
        case Qt::Key_Up:
            return QStringLiteral("Up");
        case Qt::Key_Down:
            return QStringLiteral("Down");
        case Qt::Key_Left:
            return QStringLiteral("Left");
        case Qt::Key_Right:
            return QStringLiteral("Right");
        default:
            return {};
    }
}

}  // namespace

bool pointer_down(QPoint at) {
    return xdotool({"mousemove", number(at.x()), number(at.y()), "mousedown", "1"});
}

bool pointer_move(QPoint to) {
    return xdotool({"mousemove", number(to.x()), number(to.y())});
}

bool pointer_up() {
    return xdotool({"mouseup", "1"});
}

bool click(QPoint at, Button button) {
    return xdotool_click(at, button_number(button));
}

bool drag(QPoint from, QPoint to) {
    return xdotool_drag(from.x(), from.y(), to.x(), to.y());
}

bool press_keys(const std::vector<Qt::Key>& keys) {
    QStringList arguments{"key", "--delay", "50"};
    for (const Qt::Key key : keys) {
        const QString name = key_name(key);
        if (name.isEmpty()) return false;
        arguments << name;
    }
    return xdotool(arguments);
}

WindowShown window_shown(const QWidget& window) {
    const QString state = wm_state(window);
    if (state == QStringLiteral("Normal")) return WindowShown::normal;
    if (state == QStringLiteral("Iconic")) return WindowShown::minimised;
    return WindowShown::withdrawn;
}

QRect screen_box(const QWidget& window) {
    QProcess query;
    query.start(QStringLiteral("xdotool"),
                {"getwindowgeometry", "--shell", QString::number(window.winId())});
    if (!query.waitForFinished(5000)) return {};
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : QString::fromUtf8(query.readAllStandardOutput()).split('\n')) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X=")) x = value;
        if (line.startsWith("Y=")) y = value;
        if (line.startsWith("WIDTH=")) width = value;
        if (line.startsWith("HEIGHT=")) height = value;
    }
    return QRect(x, y, width, height);
}

// The windows docked in trayer's panel, read from the X server's window tree.
std::vector<QRect> notification_icons() {
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000)) return {};
    const QStringList lines = QString::fromUtf8(tree.readAllStandardOutput()).split('\n');
    const QRegularExpression named(QStringLiteral(
        R"(^(\s*)0x[0-9a-f]+ ".*": \(".*\)\s+\d+x\d+[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+))"));
    const QRegularExpression size(QStringLiteral(R"((\d+)x(\d+)[+-]\d+[+-]\d+\s+\+-?\d+\+-?\d+$)"));
    std::vector<QRect> icons;
    qsizetype panel_indent = -1;
    for (const QString& line : lines) {
        const qsizetype indent = line.indexOf(QRegularExpression(QStringLiteral("\\S")));
        if (line.contains(QStringLiteral(R"("panel": ("panel" "trayer"))"))) {
            panel_indent = indent;
            continue;
        }
        if (panel_indent < 0 || indent < 0) continue;
        if (indent <= panel_indent && !line.trimmed().endsWith(QStringLiteral(":"))) {
            panel_indent = -1;
            continue;
        }
        const auto match = named.match(line);
        const auto extent = size.match(line.trimmed());
        if (match.hasMatch() && extent.hasMatch())
            icons.emplace_back(match.captured(2).toInt(), match.captured(3).toInt(),
                               extent.captured(1).toInt(), extent.captured(2).toInt());
    }
    return icons;
}

}  // namespace quillmere::testing
