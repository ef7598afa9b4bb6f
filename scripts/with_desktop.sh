#!/usr/bin/env bash
# Runs a command inside a throw-away X desktop: Xvfb, a window manager, a notification
# area and a D-Bus session.
# Usage: with_desktop.sh [--no-tray] [--size WxH] [--panel] [--monitors LIST] COMMAND...
#   --no-tray    no notification area
#   --size WxH   the screen's size (1920x1080 unless given)
#   --panel      the notification area is a panel across the top that reserves its height,
#                as desktop panels do, so windows cannot cover it
#   --monitors   several monitors instead of Xvfb's one screen: Xorg with its dummy driver and
#                one RandR output per entry of LIST, "WxH+X+Y,WxH+X+Y,..." (outputs DUMMY0,
#                DUMMY1, ... in that order, the first one primary); the command finds LIST in
#                QUILLMERE_TEST_MONITORS. Xorg needs root.
set -euo pipefail

with_tray=1
size=1920x1080
panel=0
monitors=
while [ $# -gt 0 ]; do
  case "$1" in
    --no-tray) with_tray=0; shift ;;
    --size) size=$2; shift 2 ;;
    --panel) panel=1; shift ;;
    --monitors) monitors=$2; shift 2 ;;
    *) break ;;
  esac
done

pids=()
display_file=$(mktemp)
# The clients go before the X server, so that none of them reports a broken connection.
# Each is given 2 s to end, then killed; one that has already ended is not waited for: bash
# can miss the end of one (trayer, now and then) and would then wait for it forever.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || continue
    for _ in $(seq 20); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  rm -f "$display_file"
}
trap cleanup EXIT

# The X server picks a free display itself and writes its number once it accepts connections,
# so desktops started at the same time never share a display.
if [ -n "$monitors" ]; then
  xorg_dir=$(mktemp -d)
  cat >"$xorg_dir/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
CONF
  Xorg -displayfd 3 -config "$xorg_dir/xorg.conf" -logfile "$xorg_dir/xorg.log" -nolisten tcp \
    -noreset -sharevts -novtswitch 3>"$display_file" >/dev/null 2>&1 &
else
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension MIT-SHM \
    3>"$display_file" >/dev/null 2>&1 &
fi
pids+=($!)
for _ in $(seq 200); do [ -s "$display_file" ] && break; sleep 0.05; done
[ -s "$display_file" ] || { echo "the X server did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
xdpyinfo >/dev/null 2>&1 || { echo "the X server did not start on $DISPLAY" >&2; exit 1; }

if [ -n "$monitors" ]; then
  rm -rf "$xorg_dir"
  layout=()
  count=0
  IFS=, read -ra entries <<<"$monitors"
  for entry in "${entries[@]}"; do
    mode=${entry%%+*}
    position=${entry#*+}
    output=DUMMY$count
    xrandr --addmode "$output" "$mode"
    layout+=(--output "$output" --mode "$mode" --pos "${position/+/x}")
    [ "$count" = 0 ] && layout+=(--primary)
    count=$((count + 1))
  done
  xrandr "${layout[@]}"
  shown() { xrandr --listmonitors | head -1 | grep -q "Monitors: $count\$"; }
  for _ in $(seq 100); do shown && break; sleep 0.05; done
  shown || { echo "with_desktop.sh: xrandr did not set up $monitors" >&2; exit 1; }
  export QUILLMERE_TEST_MONITORS=$monitors
fi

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
  if [ "$panel" = 1 ]; then
    trayer_width=(--widthtype percent --width 100 --SetPartialStrut true)
  else
    trayer_width=(--widthtype request)
  fi
  trayer --edge top --align right "${trayer_width[@]}" --height 32 >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
fi
sleep 0.5

dbus-run-session -- "$@"
