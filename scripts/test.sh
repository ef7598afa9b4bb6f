#!/usr/bin/env bash
# Sets up, builds the sanitizer preset and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh test
cmake --preset debug
cmake --build --preset debug
scripts/test_scalar.sh
scripts/test_fuzz.sh
scripts/with_desktop.sh ctest --preset debug --output-on-failure
scripts/test_wayland.sh
scripts/test_windows.sh
