#!/usr/bin/env bash
# Runs the Wayland suites one after the other inside scripts/wayland_session.sh, from the
# folder that scripts/as_wayland_user.sh copied them to; the shell suite runs even when the
# first one failed. Arguments go to both suites.
bin=$(dirname "$0")
export QUILLMERE_COLOUR_PANEL="$bin/colour_panel"
export QUILLMERE_NOTIFICATION_HOST="$bin/notification_host"
export LSAN_OPTIONS="suppressions=$bin/qt_wayland.supp"
# sway draws the windows' title bars itself. Without this, Qt loads Mesa's EGL only to ask
# whether it could draw them, and Mesa's software driver leaks at its start (LeakSanitizer).
export QT_WAYLAND_DISABLE_WINDOWDECORATION=1
status=0
"$bin/wayland_desktop_test" "$@" || status=1
"$bin/wayland_shell_test" "$@" || status=1
exit $status
