#!/usr/bin/env bash
# Builds both Debian packages from a built tree, under fixed names for the checks that follow.
# Usage: build_packages.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
export WORK=$2
# shellcheck source=tests/packaging/common.sh
source "$(dirname "$0")/common.sh"
need cpack dpkg-deb dpkg-shlibdeps

rm -rf "$WORK"
mkdir -p "$WORK/cpack" "$WORK/debs"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$WORK/cpack" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; exit 1; }
for deb in "$WORK"/cpack/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  [ ! -e "$WORK/debs/$package.deb" ] || fail "two files for $package"
  mv "$deb" "$WORK/debs/$package.deb"
done
[ -f "$program_deb" ] || fail "no quillmere package"
[ -f "$receiver_deb" ] || fail "no quillmere-receiver package"
debs=("$WORK"/debs/*.deb)
[ ${#debs[@]} -eq 2 ] || fail "expected exactly two packages"
finish
