#!/usr/bin/env bash
# Sets up, builds and runs the tests; non-zero on any failure. Usage: test.sh [LANE...]
# Without a lane, every lane in turn. A lane installs only what it needs and runs alone:
#   format     clang-format --dry-run -Werror over the C++ files
#   unit       the suites that need no display: engine, receiver, tools, plain shell logic
#   scalar     the picture code built without SIMD, against the committed fixtures
#   fuzz       the libFuzzer targets of fuzz/, built with clang, side by side for 60 s
#   x11        widgets, the X11 desktop and the real program on a throw-away Xvfb desktop
#   xorg       two-monitor desks on Xorg's dummy driver (as root)
#   wayland    the Wayland desktop and shell on headless sway, PipeWire and the portal
#   browser    the audience page in headless Chromium and Firefox ESR
#   network    uploads through real proxies, redirects and a shaped uplink, in namespaces (root)
#   packaging  the Debian packages: built, checked by lintian, installed and purged
#   wine       the Windows program cross-built with mingw-w64, its tests under wine
# Arguments after -- go to ctest (e.g. test.sh unit -- -R Receiver).
set -euo pipefail
cd "$(dirname "$0")/.."

all_lanes=(format unit scalar fuzz x11 xorg wayland browser network packaging wine)
ctest_lanes='^(unit|x11|xorg|wayland|browser|network|packaging)$'
lanes=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  [[ " ${all_lanes[*]} " == *" $1 "* ]] ||
    { echo "usage: $0 [${all_lanes[*]}]... [-- CTEST_ARGS...]" >&2; exit 2; }
  lanes+=("$1")
  shift
done
[ "${1:-}" != -- ] || shift
full_run=0
[ ${#lanes[@]} -gt 0 ] || { lanes=("${all_lanes[@]}"); full_run=1; }

# A bare system has no locale set; the tests compare Chinese text, and C.UTF-8 always exists.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

scripts/install_deps.sh "${lanes[@]}"

ctest_args=("$@")
built=0
build_debug() {
  [ "$built" = 0 ] || return 0
  cmake --preset debug && cmake --build --preset debug && built=1
}
run_lane() {
  case "$1" in
    format) scripts/check_format.sh ;;
    scalar) scripts/test_scalar.sh ;;
    fuzz) scripts/test_fuzz.sh ;;
    wine) scripts/test_windows.sh ${ctest_args[@]+"${ctest_args[@]}"} ;;
    x11) build_debug && scripts/with_desktop.sh ctest --preset debug -L '^x11$' \
      ${ctest_args[@]+"${ctest_args[@]}"} ;;
    *) build_debug && ctest --preset debug -L "^$1\$" ${ctest_args[@]+"${ctest_args[@]}"} ;;
  esac
}

# A test without a lane would run in none of them.
if [ "$full_run" = 1 ]; then
  build_debug
  unlabelled=$(ctest --preset debug -N -LE "$ctest_lanes" | grep '^ *Test *#' || true)
  if [ -n "$unlabelled" ]; then
    echo "test.sh: these tests have no lane label (tests/CMakeLists.txt says how to add one):" >&2
    echo "$unlabelled" >&2
    exit 1
  fi
fi

# Every lane runs, also after one failed; the status says whether any did.
failed=()
for lane in "${lanes[@]}"; do
  echo "test.sh: lane $lane"
  run_lane "$lane" || failed+=("$lane")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed lanes: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: passed: ${lanes[*]}"
