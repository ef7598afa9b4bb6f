#!/usr/bin/env bash
# The run log's memory over a long run of the real program (bench/log_memory.py): the release
# build watching the whole desktop at 0.2 s with its window shown, a block beside it flipping
# every 10 s. Two programs at once, each on a desktop of its own: one as a user runs it, one
# with the accessibility bridge, which at the end reads the whole log and times going to its
# top and selecting all of it.
#
#   bench/log_memory.sh [MINUTES]   MINUTES (default 30) of each; a line a minute per program,
#                                   then: CASE growth_mib_per_hour=G ...
#
# BUILD_DIR (default build/release) is where the release preset builds.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb openbox trayer xdotool dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "log_memory.sh: $tool is missing (scripts/install_deps.sh test)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' ||
  { echo "log_memory.sh: python3-pyatspi is needed (scripts/install_deps.sh test)" >&2; exit 1; }

minutes="${1:-30}"
build_dir="${BUILD_DIR:-build/release}"
cmake -S . -B "$build_dir" --preset release >/dev/null
cmake --build "$build_dir" --parallel 2 --target quillmere >/dev/null
program="$build_dir/app/quillmere"

pids=()
for case in plain accessible; do
  scripts/with_desktop.sh --size 1920x1080 \
    /usr/bin/python3 bench/log_memory.py "$program" "$case" "$minutes" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"
