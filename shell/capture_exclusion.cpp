#include <QWidget>

#include "shell/own_windows.h"

namespace quillmere {

// Only Windows can keep a window out of other programs' captures.
bool exclude_from_capture(QWidget&) {
    return false;
}

}  // namespace quillmere
