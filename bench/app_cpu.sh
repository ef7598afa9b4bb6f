#!/usr/bin/env bash
# The real program's cost, measured as a user runs it: the release build of quillmere on an
# Xvfb desktop with a window manager and a notification area, uploading to a local endpoint,
# beside a plain Python + Pillow script doing the same watching (bench/reference_scan.py).
#
#   bench/app_cpu.sh [SECONDS]        each situation for SECONDS (default 30) at 1920 x 1080
#                                     and 3840 x 2160: the window shown, the window in the
#                                     tray, the endpoint down (nothing listening at the
#                                     address) with the window in the tray, an area beside
#                                     the window; one line each:
#                                     CASE ours_cpu=X% reference_cpu=Y% ratio=Z rss_mib=R
#   bench/app_cpu.sh soak [MINUTES]   MINUTES (default 10) at 1920 x 1080 with a block of the
#                                     screen flipping every 4 s; RSS every minute
#
# BUILD_DIR (default build/release) is where the release preset builds. With PERF_DIR set,
# perf records the program during each case, into PERF_DIR/CASE.perf.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb openbox trayer xdotool xdpyinfo dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "app_cpu.sh: $tool is missing (scripts/install_deps.sh test)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi, PIL.ImageGrab' ||
  { echo "app_cpu.sh: python3-pyatspi and python3-pil are needed (scripts/install_deps.sh test)" >&2; exit 1; }

build_dir="${BUILD_DIR:-build/release}"
cmake -S . -B "$build_dir" --preset release >/dev/null
cmake --build "$build_dir" --parallel 2 --target quillmere >/dev/null
program="$build_dir/app/quillmere"

if [ "${1:-}" = "soak" ]; then
  scripts/with_desktop.sh --size 1920x1080 \
    /usr/bin/python3 bench/app_cpu.py "$program" soak "${2:-10}"
  exit
fi
for screen in 1920x1080 3840x2160; do
  scripts/with_desktop.sh --size "$screen" \
    /usr/bin/python3 bench/app_cpu.py "$program" cases "${1:-30}"
done
