#include "app/utf8_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>

namespace quillmere {

// Qt hands the window title to Xlib, whose conversions follow the locale's character type: in
// the C locale they label the UTF-8 bytes as Latin-1 text (WM_NAME of type STRING), and window
// managers and tools that read WM_NAME show garbage. Where LC_ALL is set it outranks LC_CTYPE,
// so it gives way too; otherwise messages and number formats stay as the user set them.
void use_utf8_character_type() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr && *all != '\0') setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
}

}  // namespace quillmere
