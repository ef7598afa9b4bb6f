#!/usr/bin/env bash
# Monitors an unchanged 1920 x 1080 Xvfb screen with the real scan loop at the 0.2 s
# interval for 30 s and prints the share of one core the process used, read from its own
# CPU time. Usage: bench/scan_cpu.sh [SECONDS [INTERVAL]]
# BUILD_DIR (default build/bench) is where the optimised "bench" preset builds.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" --preset bench >/dev/null
cmake --build "$build_dir" --parallel 2 --target quillmere_scan_cpu >/dev/null
scripts/with_desktop.sh --no-tray "$build_dir/bench/quillmere_scan_cpu" "${1:-30}" "${2:-0.2}"
