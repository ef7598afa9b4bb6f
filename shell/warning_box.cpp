#include "shell/warning_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>

namespace quillmere {

void show_warning_box(QWidget* over, const QString& title, const QString& text) {
    // The box is a transient of the window it warns about, so that the window manager keeps
    // it above that window even when the window stays on top of all others.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok,
                    over != nullptr ? over->window() : nullptr);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

}  // namespace quillmere
