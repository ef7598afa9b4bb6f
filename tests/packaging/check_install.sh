#!/usr/bin/env bash
# Installs both packages with dpkg into a scratch root, runs what was installed, purges them
# and checks that nothing is left. This machine's own package database is never touched.
# Usage: check_install.sh WORK_DIR
set -euo pipefail
export WORK=$1
# shellcheck source=tests/packaging/common.sh
source "$(dirname "$0")/common.sh"
need dpkg apt-get

version=$(dpkg-deb -f "$program_deb" Version)

# Every dependency can be met from this machine's packages (a simulation: nothing changes).
apt-get install --simulate --quiet "$program_deb" "$receiver_deb" >"$WORK/apt.log" 2>&1 ||
  { cat "$WORK/apt.log"; fail "the packages' dependencies cannot be met"; }

root=$WORK/root
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
scratch_dpkg() { dpkg --root="$root" "$@"; }
# The scratch root has no libraries, so the dependencies are met only by the machine itself,
# which the simulation above checked.
scratch_dpkg --force-depends --install "$program_deb" "$receiver_deb" >"$WORK/dpkg.log" 2>&1 ||
  { cat "$WORK/dpkg.log"; fail "dpkg --install failed"; finish; }
for package in quillmere quillmere-receiver; do
  scratch_dpkg --status "$package" | grep -qx 'Status: install ok installed' ||
    fail "$package is not installed"
done

# What the packages installed runs from there, without a display: the version is answered
# before the program's GUI starts.
run() { env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$1" "${@:2}"; }
[ "$(run quillmere --version)" = "quillmere $version" ] || fail "quillmere --version"
[ "$(run quillmere-tool --version)" = "quillmere-tool $version" ] || fail "quillmere-tool --version"
run quillmere-receiver --help | grep -q -- '--listen' || fail "quillmere-receiver --help"

scratch_dpkg --purge quillmere quillmere-receiver >>"$WORK/dpkg.log" 2>&1 ||
  { cat "$WORK/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' \
  ! -path ./var/lib ! -path ./var)
[ -z "$left" ] || fail "left behind after purge: $left"
! grep -q '^Package: quillmere' "$root/var/lib/dpkg/status" || fail "dpkg still knows a package"
left_info=$(find "$root/var/lib/dpkg/info" -name 'quillmere*')
[ -z "$left_info" ] || fail "dpkg info files left: $left_info"
finish
