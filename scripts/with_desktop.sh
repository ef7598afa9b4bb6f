#!/usr/bin/env bash
# Runs a command inside a throw-away X desktop: Xvfb, a window manager, a notification
# area and a D-Bus session. Usage: with_desktop.sh [--no-tray] COMMAND...
set -euo pipefail

with_tray=1
if [ "${1:-}" = "--no-tray" ]; then with_tray=0; shift; fi

display_number=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X${display_number}-lock" ]; do display_number=$(( display_number + 1 )); done
export DISPLAY=":${display_number}"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp +extension MIT-SHM >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }

openbox >/dev/null 2>&1 &
pids+=($!)
if [ "$with_tray" = 1 ]; then
  trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
  pids+=($!)
  # The notification area is there once its selection has an owner.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && break; sleep 0.05
  done
fi
sleep 0.5

dbus-run-session -- "$@"
