#!/usr/bin/env bash
# The Wayland lane: runs the Wayland desktop suite on headless sway with PipeWire and the
# screen-cast portal. sway refuses to run as root, so as root this makes an unprivileged test
# user (once) and runs the session as that user, with its own runtime folder and session bus,
# from a copy of the test programs it can read. Usage: test_wayland.sh [GTEST_ARGS...], with
# the programs from QUILLMERE_BUILD_DIR (build/debug when unset).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QUILLMERE_BUILD_DIR:-build/debug}
test_user=quillmere-test

missing=()
for tool in sway swaymsg pipewire wireplumber dbus-run-session dbus-daemon dbus-send \
  /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr runuser useradd; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  missing+=("Qt's Wayland platform plugin (qt6-wayland)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "test_wayland.sh: missing ${missing[*]} (scripts/install_deps.sh test installs them)" >&2
  exit 1
fi
for program in wayland_desktop_test wayland_shell_test colour_panel portal_shm_shim.so; do
  [ -x "$build_dir/tests/wayland/$program" ] ||
    { echo "test_wayland.sh: $build_dir/tests/wayland/$program is not built" >&2; exit 1; }
done

if [ "$(id -u)" -eq 0 ]; then
  id -u "$test_user" >/dev/null 2>&1 ||
    useradd --system --user-group --create-home --home-dir "/var/lib/$test_user" \
      --shell /usr/sbin/nologin "$test_user"
  run_as=(runuser -u "$test_user" --)
  home=$(getent passwd "$test_user" | cut -d: -f6)
else
  run_as=()
  home=$HOME
fi

# The build tree may sit where the test user cannot read it (a root-owned checkout), so the
# programs and the session script run from a private copy.
work=$(mktemp -d /tmp/quillmere-wayland.XXXXXX)
session_pid=
cleanup() {
  [ -z "$session_pid" ] || kill "$session_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/runtime"
install -m 755 "$build_dir/tests/wayland/wayland_desktop_test" \
  "$build_dir/tests/wayland/wayland_shell_test" "$build_dir/tests/wayland/colour_panel" \
  "$build_dir/tests/wayland/portal_shm_shim.so" scripts/wayland_session.sh "$work/bin/"
install -m 644 tests/wayland/qt_wayland.supp "$work/bin/"
# Both suites in one session; the shell suite runs even when the first one failed.
cat >"$work/bin/run_suites.sh" <<'SCRIPT'
#!/usr/bin/env bash
bin=$(dirname "$0")
status=0
"$bin/wayland_desktop_test" "$@" || status=1
"$bin/wayland_shell_test" "$@" || status=1
exit $status
SCRIPT
chmod 755 "$work/bin/run_suites.sh"
chmod 700 "$work/runtime"
[ ${#run_as[@]} -eq 0 ] || chown -R "$test_user:" "$work"
chmod 755 "$work"

echo "test_wayland.sh: headless sway, PipeWire and the screen-cast portal as $(${run_as[@]+"${run_as[@]}"} id -un)"
${run_as[@]+"${run_as[@]}"} env -i \
  PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=wayland \
  XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
  QUILLMERE_COLOUR_PANEL="$work/bin/colour_panel" QUILLMERE_PORTAL_SHIM="$work/bin/portal_shm_shim.so" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
  LSAN_OPTIONS="suppressions=$work/bin/qt_wayland.supp" \
  timeout --kill-after=10 110 \
  dbus-run-session -- "$work/bin/wayland_session.sh" "$work/bin/run_suites.sh" "$@" &
session_pid=$!
wait "$session_pid" || { status=$?; echo "test_wayland.sh: the Wayland suites failed (status $status)" >&2; exit "$status"; }
