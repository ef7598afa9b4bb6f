#!/usr/bin/env bash
# What the audience receives of transitions and video (docs/settle.md): the release build of
# quillmere with its window inside the watched area, the release receiver as endpoint, and
# the tests' slide show at 30 frames a second, 1920 x 1080. Every case runs at once, each on
# a desktop of its own (scripts/with_desktop.sh); one table row per case. About 3 minutes.
#
#   bench/settle_bench.sh
#
# BUILD_DIR (default build/release) is where the release preset builds; the slide show comes
# from the debug preset's build (build/debug).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$(realpath -m "${BUILD_DIR:-build/release}")
cmake --preset release >/dev/null
cmake --build "$build_dir" --parallel 4 --target quillmere quillmere-receiver >/dev/null
cmake --preset debug >/dev/null
cmake --build build/debug --parallel 4 --target quillmere_e2e_slides >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=(
  "0.2 fade:500" "0.2 fade:1000" "0.5 fade:500" "2.0 fade:500" "2.0 fade:1000"
  "0.2 wipe:500" "0.2 instant" "2.0 instant" "0.2 video" "2.0 video"
)
pids=()
for i in "${!cases[@]}"; do
  read -r interval case <<<"${cases[$i]}"
  scripts/with_desktop.sh /usr/bin/python3 bench/settle_bench.py --interval "$interval" \
    --case "$case" --program "$build_dir/app/quillmere" \
    --receiver "$build_dir/receiver/quillmere-receiver" \
    --slides "$PWD/build/debug/tests/e2e/quillmere_e2e_slides" --work "$work/$i" \
    >"$work/$i.out" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!cases[@]}"; do
  wait "${pids[$i]}" || status=1
  grep -E '\|' "$work/$i.out" || { echo "case ${cases[$i]}:"; tail -20 "$work/$i.out"; }
done
exit $status
