#!/usr/bin/env bash
# The audience page's weight on a phone on Fast 3G and the deck's cost, with the release
# receiver and headless Chromium.
#   bench/audience_weight.sh [COUNT...]   (default 6 200)
# BUILD_DIR (default build/bench) is where the bench preset builds the receiver.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in node npm chromium; do
  command -v "$tool" >/dev/null || { echo "audience_weight.sh: $tool is missing (scripts/install_deps.sh test)" >&2; exit 1; }
done

build_dir="${BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" --preset bench >/dev/null
cmake --build "$build_dir" --parallel 2 --target quillmere-receiver >/dev/null

modules="$build_dir/audience_weight"
scripts/install_puppeteer.sh "$modules"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ $# -eq 0 ]; then
  set -- 6 200
fi
NODE_PATH="$PWD/$modules/node_modules" node bench/audience_weight.cjs \
  "$PWD/$build_dir/receiver/quillmere-receiver" "$(command -v chromium)" "$scratch" "$@"
