#!/usr/bin/env bash
# Runs one Wayland suite inside scripts/wayland_session.sh, from the folder that
# scripts/as_wayland_user.sh copied it and its helpers to. Usage: run_suite.sh SUITE [ARGS...]
set -euo pipefail
bin=$(dirname "$0")
suite=$1
shift
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null || {
  echo "run_suite.sh: Qt's Wayland platform plugin is missing (qt6-wayland)" >&2
  exit 1
}
export QUILLMERE_COLOUR_PANEL="$bin/colour_panel"
export QUILLMERE_NOTIFICATION_HOST="$bin/notification_host"
export LSAN_OPTIONS="suppressions=$bin/qt_wayland.supp"
# sway draws the windows' title bars itself. Without this, Qt loads Mesa's EGL only to ask
# whether it could draw them, and Mesa's software driver leaks at its start (LeakSanitizer).
export QT_WAYLAND_DISABLE_WINDOWDECORATION=1
exec "$bin/$suite" "$@"
