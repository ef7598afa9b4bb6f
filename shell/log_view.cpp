#include "shell/log_view.h"

#include <algorithm>
#include <string_view>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "shell/log_view_accessible.h"

namespace quillmere {
namespace {

// Room around the text, as a text view leaves it.
constexpr int TEXT_MARGIN = 4;
constexpr int DRAG_SCROLL_MS = 50;

// How many UTF-16 code units the UTF-8 text becomes: one per sequence, two for a sequence of
// four bytes.
qsizetype utf16_length(std::string_view utf8) {
    qsizetype length = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++length;
        if (byte >= 0xF0) ++length;
    }
    return length;
}

QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    install_log_view_accessible();
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    update_scroll_ranges();
}

void LogView::append_lines(const QStringList& lines) {
    const qsizetype first_new = line_count();
    const qsizetype first_new_offset = character_count_;
    const QFontMetrics metrics = fontMetrics();
    for (const QString& line : lines) {
        for (const QString& row : line.split(QLatin1Char('\n'))) {
            if (!store_.empty()) ++character_count_;
            character_count_ += row.size();
            const QByteArray utf8 = row.toUtf8();
            store_.append(
                std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            widest_line_ = std::max(widest_line_, metrics.horizontalAdvance(row));
        }
    }
    if (line_count() == first_new) return;
    if (QAccessible::isActive()) {
        const QString inserted = lines.join(QLatin1Char('\n'));
        QAccessibleTextInsertEvent event(this, static_cast<int>(first_new_offset),
                                         first_new == 0 ? inserted : QLatin1Char('\n') + inserted);
        QAccessible::updateAccessibility(&event);
    }

    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    update_scroll_ranges();
    bar->setValue(bar->maximum());
    // A full view scrolls the lines it shows and paints only the exposed ones; otherwise only
    // the new lines are painted where they appear.
    if (bar->value() == before) {
        const int top = TEXT_MARGIN + static_cast<int>(first_new - before) * line_height();
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
    }
}

QString LogView::line(qsizetype index) const {
    return to_qstring(store_.line(static_cast<std::size_t>(index)));
}

QString LogView::plain_text() const {
    return text_between({}, {line_count(), 0});
}

void LogView::select(LogPosition anchor, LogPosition cursor) {
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
}

void LogView::select_all() {
    if (store_.empty()) return;
    select({}, {line_count() - 1, line(line_count() - 1).size()});
    publish_selection();
}

QString LogView::selected_text() const {
    return text_between(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

void LogView::copy() const {
    if (anchor_ != cursor_) QApplication::clipboard()->setText(selected_text());
}

void LogView::publish_selection() const {
    QClipboard* clipboard = QApplication::clipboard();
    if (anchor_ != cursor_ && clipboard->supportsSelection()) {
        clipboard->setText(selected_text(), QClipboard::Selection);
    }
}

QMenu* LogView::create_context_menu() {
    auto* menu = new QMenu(this);
    QAction* copy_action = menu->addAction(QStringLiteral("复制"), this, &LogView::copy);
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(anchor_ != cursor_);
    QAction* all_action = menu->addAction(QStringLiteral("全选"), this, &LogView::select_all);
    all_action->setShortcut(QKeySequence::SelectAll);
    all_action->setEnabled(!store_.empty());
    return menu;
}

qsizetype LogView::offset_of(LogPosition position) const {
    const qsizetype lines = std::min(position.line, line_count());
    qsizetype offset = 0;
    for (qsizetype i = 0; i < lines; ++i) {
        offset += utf16_length(store_.line(static_cast<std::size_t>(i))) + 1;
    }
    return std::min(offset + position.column, character_count_);
}

LogPosition LogView::position_at_offset(qsizetype offset) const {
    for (qsizetype i = 0; i < line_count(); ++i) {
        const qsizetype length = utf16_length(store_.line(static_cast<std::size_t>(i)));
        if (offset <= length) return {i, std::max<qsizetype>(offset, 0)};
        offset -= length + 1;
    }
    if (store_.empty()) return {};
    return {line_count() - 1, line(line_count() - 1).size()};
}

QString LogView::text_between(LogPosition from, LogPosition to) const {
    QString text;
    for (qsizetype i = from.line; i <= to.line && i < line_count(); ++i) {
        if (i > from.line) text += QLatin1Char('\n');
        const QString row = line(i);
        const qsizetype start = i == from.line ? std::min(from.column, row.size()) : 0;
        const qsizetype end = i == to.line ? std::min(to.column, row.size()) : row.size();
        text += row.mid(start, std::max<qsizetype>(end - start, 0));
    }
    return text;
}

int LogView::line_height() const {
    return fontMetrics().lineSpacing();
}

qsizetype LogView::first_visible_line() const {
    return verticalScrollBar()->value();
}

qsizetype LogView::page_lines() const {
    return std::max(1, (viewport()->height() - TEXT_MARGIN) / line_height());
}

void LogView::update_scroll_ranges() {
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, static_cast<int>(std::max<qsizetype>(0, line_count() - page_lines())));
    vertical->setPageStep(static_cast<int>(page_lines()));
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, widest_line_ + 2 * TEXT_MARGIN - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(fontMetrics().averageCharWidth() * 2);
}

void LogView::lay_out(QTextLayout& layout) const {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

std::pair<qsizetype, qsizetype> LogView::selected_columns(qsizetype line) const {
    const LogPosition from = std::min(anchor_, cursor_);
    const LogPosition to = std::max(anchor_, cursor_);
    if (from == to || line < from.line || line > to.line) return {0, 0};
    const qsizetype start = line == from.line ? from.column : 0;
    // A line ending inside the selection shows one more cell for its line feed.
    const qsizetype end = line == to.line ? to.column : this->line(line).size() + 1;
    return {start, std::max<qsizetype>(end - start, 0)};
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int height = line_height();
    const QRect area = event->rect();
    const qsizetype first = first_visible_line();
    const qsizetype top_row = std::max<qsizetype>(0, (area.top() - TEXT_MARGIN) / height);
    const qsizetype bottom_row = (area.bottom() - TEXT_MARGIN) / height;
    const QPointF origin(TEXT_MARGIN - horizontalScrollBar()->value(), TEXT_MARGIN);
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    for (qsizetype row = top_row; row <= bottom_row && first + row < line_count(); ++row) {
        const qsizetype index = first + row;
        const QString text = line(index);
        QTextLayout layout(text);
        lay_out(layout);
        const QPointF at = origin + QPointF(0, static_cast<qreal>(row * height));
        const auto [start, length] = selected_columns(index);
        QList<QTextLayout::FormatRange> ranges;
        if (length > 0)
            ranges.append({static_cast<int>(start), static_cast<int>(length), selected});
        layout.draw(&painter, at, ranges);
        if (length > 0 && start + length > text.size()) {
            const qreal end = layout.lineAt(0).naturalTextWidth();
            painter.fillRect(QRectF(at.x() + end, at.y(), fontMetrics().averageCharWidth(), height),
                             palette().highlight());
        }
    }
}

LogPosition LogView::position_at(QPoint point) const {
    if (store_.empty()) return {};
    const int row = (point.y() - TEXT_MARGIN) / line_height();
    if (point.y() < TEXT_MARGIN && first_visible_line() == 0) return {};
    const qsizetype index = first_visible_line() + std::max(row, 0);
    if (index >= line_count()) return {line_count() - 1, line(line_count() - 1).size()};
    QTextLayout layout(line(index));
    lay_out(layout);
    const qreal x = point.x() - TEXT_MARGIN + horizontalScrollBar()->value();
    return {index, layout.lineAt(0).xToCursor(x)};
}

QRect LogView::character_rect(LogPosition position) const {
    const qsizetype row = position.line - first_visible_line();
    if (position.line >= line_count() || row < 0 || row > page_lines()) return {};
    QTextLayout layout(line(position.line));
    lay_out(layout);
    const QTextLine text_line = layout.lineAt(0);
    const qreal left = text_line.cursorToX(static_cast<int>(position.column));
    const qreal right = text_line.cursorToX(static_cast<int>(position.column + 1));
    const int x = TEXT_MARGIN - horizontalScrollBar()->value();
    return QRect(x + qRound(left), TEXT_MARGIN + static_cast<int>(row) * line_height(),
                 std::max(1, qRound(right - left)), line_height());
}

void LogView::scroll_to_line(qsizetype line) {
    QScrollBar* bar = verticalScrollBar();
    if (line < first_visible_line()) {
        bar->setValue(static_cast<int>(line));
    } else if (line >= first_visible_line() + page_lines()) {
        bar->setValue(static_cast<int>(line - page_lines() + 1));
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_ranges();
}

void LogView::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy * line_height());
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widest_line_ = 0;
        for (qsizetype i = 0; i < line_count(); ++i) {
            widest_line_ = std::max(widest_line_, fontMetrics().horizontalAdvance(line(i)));
        }
        update_scroll_ranges();
        viewport()->update();
    }
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        select_all();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        verticalScrollBar()->setValue(0);
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const LogPosition at = position_at(event->position().toPoint());
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    select(extend ? anchor_ : at, at);
    dragging_ = true;
    drag_point_ = event->position().toPoint();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    drag_point_ = event->position().toPoint();
    drag_to(drag_point_);
    if (viewport()->rect().contains(QPoint(viewport()->width() / 2, drag_point_.y()))) {
        drag_scroll_.stop();
    } else if (!drag_scroll_.isActive()) {
        drag_scroll_.start(DRAG_SCROLL_MS, this);
    }
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    drag_scroll_.stop();
    publish_selection();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || store_.empty()) return;
    const LogPosition at = position_at(event->position().toPoint());
    const QString text = line(at.line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at.column);
    const qsizetype start = finder.isAtBoundary() ? at.column : finder.toPreviousBoundary();
    finder.setPosition(at.column);
    const qsizetype end = finder.toNextBoundary();
    select({at.line, start}, {at.line, end < 0 ? text.size() : end});
    publish_selection();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = create_context_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != drag_scroll_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (drag_point_.y() < 0 ? -1 : 1));
    drag_to(drag_point_);
}

void LogView::drag_to(QPoint point) {
    const QPoint inside(point.x(), std::clamp(point.y(), 0, viewport()->height() - 1));
    select(anchor_,
           point.y() < 0 && first_visible_line() == 0 ? LogPosition{} : position_at(inside));
}

}  // namespace quillmere
