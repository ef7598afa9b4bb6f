#!/usr/bin/env bash
# Runs a program inside scripts/wayland_session.sh (headless sway, PipeWire, the screen-cast
# portal) on a private runtime folder and session bus. sway refuses to run as root, so as root
# this makes an unprivileged user (once) and runs the session as that user; the files given
# are copied to a private folder it can read, as the build tree may not be (a root-owned
# checkout). Everything started is stopped at the end.
# Usage: as_wayland_user.sh [--output WIDTHxHEIGHT] FILE... -- PROGRAM [ARGS...]
#   FILE      files to copy; one must be portal_shm_shim.so (cmake/portal_shm_shim.cmake)
#   PROGRAM   the name of one of the files
set -euo pipefail
cd "$(dirname "$0")/.."

session_user=quillmere-test
output=1280x720
files=()
if [ "${1:-}" = "--output" ]; then output=$2; shift 2; fi
while [ $# -gt 0 ] && [ "$1" != "--" ]; do files+=("$1"); shift; done
if [ "${1:-}" != "--" ] || [ $# -lt 2 ]; then
  echo "usage: $0 [--output WxH] FILE... -- PROGRAM [ARGS...]" >&2
  exit 2
fi
shift
program=$1
shift

missing=()
for tool in sway swaymsg pipewire wireplumber dbus-run-session dbus-daemon dbus-send \
  /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr runuser useradd; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "as_wayland_user.sh: missing ${missing[*]} (scripts/install_deps.sh test installs them)" >&2
  exit 1
fi
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "as_wayland_user.sh: $file is not there (not built?)" >&2; exit 1; }
done

if [ "$(id -u)" -eq 0 ]; then
  id -u "$session_user" >/dev/null 2>&1 ||
    useradd --system --user-group --create-home --home-dir "/var/lib/$session_user" \
      --shell /usr/sbin/nologin "$session_user"
  run_as=(runuser -u "$session_user" --)
  home=$(getent passwd "$session_user" | cut -d: -f6)
else
  run_as=()
  home=$HOME
fi

work=$(mktemp -d /tmp/quillmere-wayland.XXXXXX)
session_pid=
cleanup() {
  [ -z "$session_pid" ] || kill "$session_pid" 2>/dev/null || true
  # The document portal, which the bus may start for the screen-cast portal, mounts a FUSE
  # file system in the runtime folder and can outlive the session.
  awk -v under="$work/" 'index($2, under) == 1 { print $2 }' /proc/mounts | while read -r mount; do
    umount -l "$mount" 2>/dev/null || fusermount3 -uz "$mount" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/runtime"
install -m 755 "${files[@]}" scripts/wayland_session.sh "$work/bin/"
[ -f "$work/bin/portal_shm_shim.so" ] ||
  { echo "as_wayland_user.sh: portal_shm_shim.so must be among the files" >&2; exit 2; }
chmod 700 "$work/runtime"
[ ${#run_as[@]} -eq 0 ] || chown -R "$session_user:" "$work"
chmod 755 "$work"

echo "as_wayland_user.sh: headless sway ($output), PipeWire and the screen-cast portal as $(${run_as[@]+"${run_as[@]}"} id -un)"
${run_as[@]+"${run_as[@]}"} env -i \
  PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=wayland \
  XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
  QUILLMERE_WAYLAND_OUTPUT="$output" QUILLMERE_PORTAL_SHIM="$work/bin/portal_shm_shim.so" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
  timeout --kill-after=10 "${QUILLMERE_SESSION_TIME_LIMIT:-110}" \
  dbus-run-session -- "$work/bin/wayland_session.sh" "$work/bin/$program" "$@" &
session_pid=$!
wait "$session_pid"
