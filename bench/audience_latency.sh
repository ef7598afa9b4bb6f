#!/usr/bin/env bash
# What a viewer waits for, end to end: the release program at 0.2 s on an Xvfb desktop, the
# release receiver, and the audience page in headless Chromium.
#   bench/audience_latency.sh [CHANGES]   (default 20)
# BUILD_DIR (default build/bench) is where the bench preset builds both programs.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb openbox xdotool node npm chromium /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "audience_latency.sh: $tool is missing (scripts/install_deps.sh test)" >&2; exit 1; }
done

build_dir="${BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" --preset bench >/dev/null
cmake --build "$build_dir" --parallel 2 --target quillmere quillmere-receiver >/dev/null

modules="$build_dir/audience_latency"
scripts/install_puppeteer.sh "$modules"

scripts/with_desktop.sh /usr/bin/python3 bench/audience_latency.py \
  "$PWD/$build_dir/app/quillmere" "$PWD/$build_dir/receiver/quillmere-receiver" \
  "$PWD/$modules/node_modules" "${1:-20}"
