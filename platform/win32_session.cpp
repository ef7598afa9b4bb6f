#include "platform/win32_session.h"

#include <cwchar>

#include <windows.h>

namespace quillmere {

void Win32Session::hold_awake() {
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
}

void Win32Session::release() {
    SetThreadExecutionState(ES_CONTINUOUS);
}

bool Win32Session::screen_hidden() {
    BOOL saver_running = FALSE;
    if (SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &saver_running, 0) && saver_running) {
        return true;
    }
    // While the session is locked the input goes to the secure desktop, which this process may
    // not open; the user's own desktop is called "Default". Any other failure says nothing of
    // a lock, and must not hold uploads back.
    HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (input == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    wchar_t name[64] = {};
    const bool named = GetUserObjectInformationW(input, UOI_NAME, name, sizeof(name), nullptr);
    CloseDesktop(input);
    return named && std::wcscmp(name, L"Default") != 0;
}

}  // namespace quillmere
