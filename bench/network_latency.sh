#!/usr/bin/env bash
# Slide change to the endpoint having the upload, over a simulated long line (RTT 50 ms and
# 150 ms, 20 Mbit/s), for the release build of this tree, an older build and a Python
# requests.Session script side by side; see bench/network_latency.py. Needs root (network
# namespaces) and the packages of `scripts/install_deps.sh bench`.
#
#   bench/network_latency.sh [CHANGES]   CHANGES slide changes per case (default 20)
#
# BUILD_DIR (default build/release) is where the release preset builds. OLD_PROGRAM, when set,
# is an older build's quillmere to measure as "old", e.g. commit 3277669 built with
#   git archive 3277669 | tar -x -C /tmp/old && cmake -S /tmp/old --preset release &&
#   cmake --build /tmp/old/build/release --target quillmere
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb openbox trayer xdotool ip nginx openssl dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "network_latency.sh: $tool is missing" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi, PIL.ImageGrab, requests' ||
  { echo "network_latency.sh: python3-pyatspi, python3-pil and python3-requests are needed" >&2; exit 1; }

build_dir="${BUILD_DIR:-build/release}"
cmake -S . -B "$build_dir" --preset release >/dev/null
cmake --build "$build_dir" --parallel 2 --target quillmere quillmere-receiver >/dev/null

subjects=()
[ -n "${OLD_PROGRAM:-}" ] && subjects+=("old=$(realpath "$OLD_PROGRAM")")
subjects+=("new=$PWD/$build_dir/app/quillmere" python)
scripts/with_desktop.sh --size 1920x1080 /usr/bin/python3 bench/network_latency.py \
  "$PWD/$build_dir/receiver/quillmere-receiver" "${1:-20}" 50,150 "${subjects[@]}"
