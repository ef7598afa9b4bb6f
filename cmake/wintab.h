/* Qt's Windows platform plugin includes wintab.h, which Debian's qt6-base source leaves out.
 * windows_sdk.sh puts wine's (LGPL) copy beside this one as wine_wintab.h; it expects wine's
 * own naming macros and leaves out API, which Qt's code uses, so they are given here. */
#ifndef QUILLMERE_WINTAB_H
#define QUILLMERE_WINTAB_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#define API WINAPI
#endif
#include "wine_wintab.h"
#endif
