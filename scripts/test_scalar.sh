#!/usr/bin/env bash
# Builds the picture code without its SSE2 paths, as compilers that have none get it, and runs
# the resize and hash suites against the committed fixtures; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/scalar
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUILLMERE_SCALAR=ON -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
# Without the definition this lane would only test the SSE2 paths a second time.
if ! grep -q -- '-DQUILLMERE_SCALAR .*engine/change_detector\.cpp' "$build/compile_commands.json"; then
  echo "test_scalar.sh: the picture code is not built with QUILLMERE_SCALAR" >&2
  exit 1
fi
suites=(resample_test change_detector_test)
cmake --build "$build" --parallel 2 --target "${suites[@]}"
for suite in "${suites[@]}"; do
  "$build/tests/engine/$suite"
done
