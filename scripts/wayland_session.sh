#!/usr/bin/env bash
# Runs a command inside a throw-away Wayland desktop: headless sway, PipeWire with WirePlumber
# and the screen-cast portal (xdg-desktop-portal with its wlroots backend, which shares the
# headless output without asking). Run as an unprivileged user inside a private D-Bus session
# with XDG_RUNTIME_DIR set; everything started here is stopped on the way out.
# Usage: wayland_session.sh COMMAND...
# QUILLMERE_WAYLAND_OUTPUT sets the output's size (WIDTHxHEIGHT, 1280x720 when unset).
# The command sees WAYLAND_DISPLAY, SWAYSOCK, QUILLMERE_WAYLAND_OUTPUT and
# QUILLMERE_PORTAL_BACKEND_RESTART, a command that restarts the portal backend with the
# chooser given as its argument ("none [OUTPUT]" shares HEADLESS-1 or the output named, "refuse"
# answers every request with a failing chooser).
set -euo pipefail

: "${XDG_RUNTIME_DIR:?XDG_RUNTIME_DIR must be set}"
: "${DBUS_SESSION_BUS_ADDRESS:?must run inside a D-Bus session}"
# The portal backend's software-renderer fix (tests/support/wayland_session/portal_shm_shim.cpp).
: "${QUILLMERE_PORTAL_SHIM:?QUILLMERE_PORTAL_SHIM must name portal_shm_shim.so}"

output=${QUILLMERE_WAYLAND_OUTPUT:-1280x720}
output_width=${output%x*}
output_height=${output#*x}
work=$(mktemp -d "$XDG_RUNTIME_DIR/session.XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [ -f "$work/backend.pid" ]; then
    kill "$(cat "$work/backend.pid")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wayland_session.sh: $1" >&2
  shift
  for log in "$@"; do [ -f "$log" ] && sed 's/^/  | /' "$log" >&2; done
  exit 1
}

wait_for() {  # wait_for TRIES COMMAND...: polls every 0.05 s
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

cat >"$work/sway.conf" <<CONF
output HEADLESS-1 resolution ${output_width}x${output_height} position 0 0 bg #000000 solid_color
default_border none
default_floating_border none
focus_follows_mouse no
CONF
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway --config "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
sway_pid=$!
socket_ready() { compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]*" | grep -v lock | grep -q .; }
wait_for 200 socket_ready || fail "the compositor (sway) did not start" "$work/sway.log"
WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]*" | grep -v lock | head -1)")
export WAYLAND_DISPLAY
SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$sway_pid.sock"
export SWAYSOCK
wait_for 200 swaymsg -t get_outputs >/dev/null ||
  fail "sway does not answer on $SWAYSOCK" "$work/sway.log"
swaymsg -t get_outputs | grep -q "HEADLESS-1" ||
  fail "sway has no output HEADLESS-1" "$work/sway.log"
export QUILLMERE_WAYLAND_OUTPUT="${output_width}x${output_height}"

pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for 200 test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start" "$work/pipewire.log"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)

# The wlroots backend of the portal; restarted with another chooser by the command.
cat >"$work/restart_backend.sh" <<'SCRIPT'
#!/usr/bin/env bash
set -euo pipefail
work=$(dirname "$0")
case "$1" in
  none) printf '[screencast]\nchooser_type=none\noutput_name=%s\n' "${2:-HEADLESS-1}" ;;
  refuse) printf '[screencast]\nchooser_type=simple\nchooser_cmd=false\n' ;;
  *) echo "unknown chooser $1" >&2; exit 2 ;;
esac >"$work/xdpw.conf"
if [ -f "$work/backend.pid" ]; then
  old=$(cat "$work/backend.pid")
  kill "$old" 2>/dev/null || true
  while kill -0 "$old" 2>/dev/null; do sleep 0.05; done
fi
LD_PRELOAD="$QUILLMERE_PORTAL_SHIM" /usr/libexec/xdg-desktop-portal-wlr --loglevel=INFO --config "$work/xdpw.conf" >>"$work/xdpw.log" 2>&1 &
echo $! >"$work/backend.pid"
for _ in $(seq 200); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.impl.portal.desktop.wlr \
    >/dev/null 2>&1 && exit 0
  sleep 0.05
done
echo "the portal backend did not start" >&2
sed 's/^/  | /' "$work/xdpw.log" >&2
exit 1
SCRIPT
chmod +x "$work/restart_backend.sh"
export QUILLMERE_PORTAL_BACKEND_RESTART="$work/restart_backend.sh"
"$QUILLMERE_PORTAL_BACKEND_RESTART" none || fail "the portal backend did not start"

/usr/libexec/xdg-desktop-portal >"$work/portal.log" 2>&1 &
pids+=($!)
# Asked for its owner first, as a call to the portal's name would start a second one.
portal_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.portal.Desktop >/dev/null
}
wait_for 200 portal_owned || fail "the screen-cast portal did not start" "$work/portal.log"
portal_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.portal.ScreenCast string:AvailableSourceTypes | grep -q 'uint32 [1-7]'
}
wait_for 200 portal_ready || fail "the screen-cast portal did not start" "$work/portal.log" "$work/xdpw.log"

set +e
"$@"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "wayland_session.sh: logs of the session follow" >&2
  for log in sway portal xdpw pipewire wireplumber; do
    echo "--- $log" >&2
    tail -n 40 "$work/$log.log" >&2 || true
  done
fi
exit "$status"
