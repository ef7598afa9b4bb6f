// Holds a wine session open for the length of a test run: it starts wine's desktop process
// once, with this program's standard streams (which the lane sends to /dev/null), so that no
// test program inherits that process and ctest's pipes with it. Ends when the lane stops wine.
#include <windows.h>

int main() {
    // Touching the desktop window is what starts wine's desktop process.
    GetDesktopWindow();
    Sleep(INFINITE);
    return 0;
}
