#pragma once

#include <utility>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringList>

#include "shell/log_store.h"

class QMenu;
class QTextLayout;

namespace quillmere {

// A place in the log: a line and a column in UTF-16 code units of that line's text.
struct LogPosition {
    qsizetype line = 0;
    qsizetype column = 0;
    bool operator==(const LogPosition&) const = default;
    bool operator<(const LogPosition& other) const {
        return line != other.line ? line < other.line : column < other.column;
    }
};

// The run log view: every line in a LogStore, and only the lines in sight laid out and
// painted, so a view of a whole day costs what its text costs. Lines are plain text, one row
// each, never wrapped; text is selected with the mouse or Ctrl+A and copied with Ctrl+C or the
// context menu, as in a read-only text view.
class LogView final : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit LogView(QWidget* parent = nullptr);

    // Appends the lines, oldest first, and scrolls to the newest. A line holding line feeds
    // becomes one row for each part.
    void append_lines(const QStringList& lines);

    qsizetype line_count() const { return static_cast<qsizetype>(store_.size()); }
    QString line(qsizetype index) const;
    // All lines joined by line feeds.
    QString plain_text() const;
    // The length of plain_text() in UTF-16 code units.
    qsizetype character_count() const { return character_count_; }

    // The selection runs from anchor to cursor, either way round; empty when they meet.
    LogPosition anchor() const { return anchor_; }
    LogPosition cursor() const { return cursor_; }
    void select(LogPosition anchor, LogPosition cursor);
    void select_all();
    QString selected_text() const;
    // Puts the selected text on the clipboard; does nothing without a selection.
    void copy() const;
    // The menu the view offers on a right click.
    QMenu* create_context_menu();

    // Between a position and its offset into plain_text(); an offset past the end is the end.
    qsizetype offset_of(LogPosition position) const;
    LogPosition position_at_offset(qsizetype offset) const;
    // The text between two positions, with a line feed where a line ends.
    QString text_between(LogPosition from, LogPosition to) const;
    // The position under a point of the viewport; above the first line is its start, below
    // the last its end.
    LogPosition position_at(QPoint point) const;
    // Where the character at position is drawn in the viewport; empty when out of sight.
    QRect character_rect(LogPosition position) const;
    // Scrolls so that the line is in sight.
    void scroll_to_line(qsizetype line);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    int line_height() const;
    qsizetype first_visible_line() const;
    // The lines that fit whole in the viewport, at least one.
    qsizetype page_lines() const;
    void update_scroll_ranges();
    void lay_out(QTextLayout& layout) const;
    // The selected columns of a line, as a start and a length; the length is 0 when none.
    std::pair<qsizetype, qsizetype> selected_columns(qsizetype line) const;
    void drag_to(QPoint point);
    // Offers the selection to the window system's primary selection, as text views do.
    void publish_selection() const;

    LogStore store_;
    qsizetype character_count_ = 0;
    int widest_line_ = 0;
    LogPosition anchor_;
    LogPosition cursor_;
    bool dragging_ = false;
    QPoint drag_point_;
    // Keeps a drag above or below the viewport scrolling while the pointer is held still.
    QBasicTimer drag_scroll_;
};

}  // namespace quillmere
