#!/usr/bin/env bash
# Runs a command inside a throw-away X desktop: Xvfb, a window manager, a notification
# area and a D-Bus session. Usage: with_desktop.sh [--no-tray] COMMAND...
# XVFB_SCREEN sets the screen (default 1920x1080x24).
set -euo pipefail

with_tray=1
if [ "${1:-}" = "--no-tray" ]; then with_tray=0; shift; fi

pids=()
display_file=$(mktemp)
# The clients go before the X server, so that none of them reports a broken connection.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -f "$display_file"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections, so
# desktops started at the same time never share a display.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1920x1080x24}" -nolisten tcp +extension MIT-SHM \
  3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$display_file" ] && break; sleep 0.05; done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }

# xprop succeeds even when the property is missing, so look at what it prints.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_log=$(mktemp)
for attempt in 1 2; do
  openbox >"$wm_log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do wm_ready && break; sleep 0.05; done
  wm_ready && break
  echo "with_desktop.sh: the window manager did not start (attempt $attempt):" >&2
  cat "$wm_log" >&2
done
rm -f "$wm_log"
wm_ready || { echo "with_desktop.sh: no window manager on $DISPLAY" >&2; exit 1; }
if [ "$with_tray" = 1 ]; then
  trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
fi
sleep 0.5

dbus-run-session -- "$@"
