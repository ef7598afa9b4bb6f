#!/usr/bin/env bash
# The Windows lane: builds the Windows SDK (scripts/windows_sdk.sh), cross-builds the windows
# preset with mingw-w64 (resources through windres included, so a broken one fails here),
# packs the zip and the installer, and runs the tests under wine on a throw-away X desktop.
# Non-zero on any failure, and when mingw-w64, wine or NSIS is missing. Arguments go to ctest
# (e.g. -R Win32Desktop).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver makensis \
  xdotool fc-list; do
  command -v "$tool" >/dev/null || {
    echo "test_windows.sh: $tool is missing; scripts/install_deps.sh test installs it" >&2
    exit 1
  }
done

# Built outside the desktop, then run again inside one (without a window manager wine waits
# about two seconds on every window it closes). No notification area: wine shows its own.
if [ "${1:-}" != "--on-desktop" ]; then
  scripts/windows_sdk.sh >/dev/null
  cmake --preset windows
  cmake --build --preset windows
  cmake --build --preset windows --target windows_packages
  exec scripts/with_desktop.sh --no-tray "$0" --on-desktop "$@"
fi
shift

# A fresh prefix for every run; one wine session for all of it, held by a program whose
# standard streams lead nowhere (see tests/windows/hold_wine_session.cpp).
WINEPREFIX=$(mktemp -d /tmp/quillmere-wine.XXXXXX)
# No debugger for a program that crashes: it ends at once and its test fails, instead of
# waiting for its time-out.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Wine reads the host's font folders, less those holding a colour bitmap font (Noto Color
# Emoji): such a font has no outlines, GetOutlineTextMetrics fails for it, and Qt 6.4's Windows
# font engine then reads the unfilled result and now and then crashes when it falls back to it.
FONTCONFIG_FILE=$WINEPREFIX.fonts.conf
{
  echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>'
  fc-list : file | sed 's#/[^/]*$##' | sort -u |
    grep -vxF -f <(fc-list :color=true file | sed 's#/[^/]*$##' | sort -u; echo /nonexistent) |
    sed 's#.*#<dir>&</dir>#'
  echo '</fontconfig>'
} >"$FONTCONFIG_FILE"
export FONTCONFIG_FILE
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$FONTCONFIG_FILE"
}
trap stop_wine EXIT

wine wineboot --init </dev/null >/dev/null 2>&1 || {
  echo "test_windows.sh: wine could not set up a prefix in $WINEPREFIX" >&2
  exit 1
}
wine build/windows/tests/windows/hold_wine_session.exe </dev/null >/dev/null 2>&1 &
# Wine 8 has no code page 54936 (GB18030), and its windows reach the X screen on a timer of
# their own, so no grab sees a paint before the event loop runs; docs/windows.md lists what
# wine cannot check.
ctest --preset windows -E \
  '^(DecodeReplyText\.Gb18030FourByteSequences|MainWindowTest\.LogLinesAreScrolledIntoViewAndOnScreenAtOnce)$' \
  "$@"
