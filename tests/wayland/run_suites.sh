#!/usr/bin/env bash
# Runs the Wayland suites one after the other inside scripts/wayland_session.sh, from the
# folder that scripts/as_wayland_user.sh copied them to; the shell suite runs even when the
# first one failed. Arguments go to both suites.
bin=$(dirname "$0")
export QUILLMERE_COLOUR_PANEL="$bin/colour_panel"
export QUILLMERE_NOTIFICATION_HOST="$bin/notification_host"
export LSAN_OPTIONS="suppressions=$bin/qt_wayland.supp"
status=0
"$bin/wayland_desktop_test" "$@" || status=1
"$bin/wayland_shell_test" "$@" || status=1
exit $status
