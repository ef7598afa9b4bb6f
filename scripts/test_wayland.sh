#!/usr/bin/env bash
# The Wayland lane: the Wayland desktop and shell suites on headless sway with PipeWire and the
# screen-cast portal, as an unprivileged user (see as_wayland_user.sh). Usage:
# test_wayland.sh [GTEST_ARGS...], with the programs from QUILLMERE_BUILD_DIR (build/debug).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QUILLMERE_BUILD_DIR:-build/debug}
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null || {
  echo "test_wayland.sh: Qt's Wayland platform plugin is missing (qt6-wayland)" >&2
  exit 1
}
scripts/as_wayland_user.sh \
  "$build_dir/tests/wayland/wayland_desktop_test" "$build_dir/tests/wayland/wayland_shell_test" \
  "$build_dir/tests/wayland/colour_panel" "$build_dir/tests/wayland/notification_host" \
  "$build_dir/wayland/portal_shm_shim.so" \
  tests/wayland/run_suites.sh tests/wayland/qt_wayland.supp \
  -- run_suites.sh "$@" ||
  { status=$?; echo "test_wayland.sh: the Wayland suites failed (status $status)" >&2; exit "$status"; }
