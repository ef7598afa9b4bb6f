#!/usr/bin/env bash
# Sets up, builds the release preset and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh run
cmake --preset release
cmake --build --preset release
exec build/release/app/quillmere "$@"
