#include "shell/log_view_accessible.h"

#include <QAccessibleWidget>

#include "shell/log_view.h"

namespace quillmere {
namespace {

class LogViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || selectionCount() == 0) return;
        *startOffset = offset(std::min(view()->anchor(), view()->cursor()));
        *endOffset = offset(std::max(view()->anchor(), view()->cursor()));
    }
    int selectionCount() const override { return view()->anchor() == view()->cursor() ? 0 : 1; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) view()->select(view()->cursor(), view()->cursor());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        view()->select(view()->position_at_offset(startOffset),
                       view()->position_at_offset(endOffset));
    }
    int cursorPosition() const override { return offset(view()->cursor()); }
    void setCursorPosition(int position) override {
        const LogPosition at = view()->position_at_offset(position);
        view()->select(at, at);
    }

    QString text(int startOffset, int endOffset) const override {
        const int end = endOffset < 0 ? characterCount() : endOffset;
        if (startOffset >= end) return {};
        return view()->text_between(view()->position_at_offset(startOffset),
                                    view()->position_at_offset(end));
    }
    int characterCount() const override { return static_cast<int>(view()->character_count()); }
    QRect characterRect(int offset) const override {
        const QRect rect = view()->character_rect(view()->position_at_offset(offset));
        if (rect.isEmpty()) return {};
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return offset(view()->position_at(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override {
        view()->scroll_to_line(view()->position_at_offset(startIndex).line);
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        // One plain text throughout.
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    LogView* view() const { return static_cast<LogView*>(widget()); }
    int offset(LogPosition position) const { return static_cast<int>(view()->offset_of(position)); }
};

QAccessibleInterface* log_view_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(LogView::staticMetaObject.className())) {
        if (auto* view = qobject_cast<LogView*>(object)) return new LogViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

void install_log_view_accessible() {
    static const bool installed = [] {
        QAccessible::installFactory(log_view_accessible);
        return true;
    }();
    (void)installed;
}

}  // namespace quillmere
