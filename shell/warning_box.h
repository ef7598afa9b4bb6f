#pragma once

#include <QString>

class QWidget;

namespace quillmere {

// Shows a modal warning with one 确定 button over the window of `over` and returns once it
// is answered.
void show_warning_box(QWidget* over, const QString& title, const QString& text);

}  // namespace quillmere
