#!/usr/bin/env bash
# The zip and the installer as a user meets them, under wine (run by scripts/test_windows.sh:
# WINEPREFIX, DISPLAY and a wine session are set). The zip holds one static program, its icon
# and a read-me; the installer installs silently under Program Files with a Start-menu entry,
# the installed program opens its window and writes its error pages into the user's data
# folder, and the uninstaller leaves nothing behind.
# Usage: installer_test.sh ZIP INSTALLER
set -euo pipefail
zip=$1
installer=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../scripts/wine_run.sh
: "${WINEPREFIX:?run through scripts/test_windows.sh}" "${DISPLAY:?run through scripts/test_windows.sh}"

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND every 0.2 s.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
  fail "timed out waiting for $what"
}

work=$(mktemp -d /tmp/quillmere-installer-test.XXXXXX)
server_pid=
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The zip: exactly the program, its icon and the read-me; the program needs no DLL beside it.
listing=$(cd "$work" && unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README.txt quillmere.exe ser.ico " ] || fail "the zip holds: $listing"
unzip -q "$zip" -d "$work/unpacked"
imports=$(x86_64-w64-mingw32-objdump -p "$work/unpacked/quillmere.exe" |
  sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
system_dlls='^(advapi32|bcrypt|comdlg32|crypt32|d2d1|d3d11|d3d9|dwmapi|dwrite|dxgi|gdi32|imm32|kernel32|msvcrt|netapi32|ole32|oleaut32|secur32|setupapi|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|ws2_32|wtsapi32|mpr|ncrypt|shcore|winhttp|iphlpapi|normaliz|wldap32|authz|dnsapi|api-ms-win-[a-z0-9-]+)\.dll$'
foreign=$(echo "$imports" | grep -Ev "$system_dlls" || true)
[ -z "$foreign" ] || fail "quillmere.exe needs DLLs that Windows does not have: $foreign"
version=$("$wine_run" "$work/unpacked/quillmere.exe" --version | tr -d '\r')
[[ "$version" =~ ^quillmere\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version said: $version"
ok "the zip: $listing; $version; only system DLLs"

# Silent install.
program_files="$WINEPREFIX/drive_c/Program Files/Quillmere"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillmere.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmere'
"$wine_run" "$installer" /S
installed=$(cd "$program_files" && ls | sort | tr '\n' ' ')
[ "$installed" = "LICENSE.txt README.txt Uninstall.exe quillmere.exe ser.ico " ] ||
  fail "Program Files/Quillmere holds: $installed"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
"$wine_run" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 ||
  fail "no uninstall entry in the registry"
ok "installed: $installed, a Start-menu entry and an uninstall entry"

# An endpoint that answers with a web page instead of JSON, so the program saves it.
cat >"$work/server.py" <<'PY'
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = "<html>维护中</html>".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
PY
python3 "$work/server.py" >"$work/port" &
server_pid=$!
wait_for 10 "the test server" test -s "$work/port"
address="http://127.0.0.1:$(cat "$work/port")/upload"

# The installed program, started from its own folder as the Start menu would.
(cd "$program_files" && exec "$wine_run" 'C:\Program Files\Quillmere\quillmere.exe') &
program_pid=$!
window_of() { xdotool search --onlyvisible --name '^Quillmere上传工具' 2>/dev/null | head -n1; }
has_window() { [ -n "$(window_of)" ]; }
wait_for 60 "the installed program's window" has_window
window=$(window_of)
title=$(xdotool getwindowname "$window")
[[ "$title" == Quillmere上传工具-* ]] || fail "the window's title is $title"
ok "the installed program opened its window: $title"

# The address, typed (the interval slider has the focus; the entry is three tabs on), and
# the start button two tabs after it.
xdotool windowactivate --sync "$window"
sleep 0.3
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 20 "$address"
xdotool key --delay 50 Tab Tab space
local_data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/quillmere"
page_there() { compgen -G "$local_data/api_error_*.html" >/dev/null; }
wait_for 30 "an error page in %LOCALAPPDATA%\\quillmere" page_there
page=$(compgen -G "$local_data/api_error_*.html" | head -n1)
[ "$(cat "$page")" = "<html>维护中</html>" ] || fail "the saved page holds: $(cat "$page")"
installed=$(cd "$program_files" && ls | sort | tr '\n' ' ')
[ "$installed" = "LICENSE.txt README.txt Uninstall.exe quillmere.exe ser.ico " ] ||
  fail "the program wrote into Program Files: $installed"
ok "its error page went to %LOCALAPPDATA%\\quillmere\\$(basename "$page")"

# Closed through the window's close command; 否 (N) ends it.
xdotool windowactivate --sync "$window" key alt+F4
asks_to_close() { [ -n "$(xdotool search --onlyvisible --name '^确认$' 2>/dev/null)" ]; }
wait_for 20 "the close question" asks_to_close
xdotool key alt+n
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 20 "the program to end" ended
wait "$program_pid" || fail "the program ended with $?"
program_pid=
ok "the program ended through its close question"

# Silent uninstall: the uninstaller copies itself away and finishes in the background.
"$wine_run" 'C:\Program Files\Quillmere\Uninstall.exe' /S
wait_for 30 "Program Files/Quillmere to go" test ! -e "$program_files"
[ ! -e "$shortcut" ] || fail "the Start-menu entry stayed"
! "$wine_run" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry stayed"
leftovers=$(ls "$WINEPREFIX/drive_c/Program Files" | grep -i quillmere || true)
[ -z "$leftovers" ] || fail "left in Program Files: $leftovers"
ok "uninstalled; nothing left in Program Files"
