#!/usr/bin/env bash
# Checks that every C++ file in the tree is laid out as .clang-format says; non-zero, naming the
# places, when one is not. `clang-format -i FILE...` lays them out.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || {
  echo "check_format.sh: clang-format is missing; scripts/install_deps.sh format installs it" >&2
  exit 1
}
# The files git knows, tracked or new; a tree without git has them all.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_files() { git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'; }
else
  list_files() { find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
list_files | xargs -0 -r clang-format --dry-run -Werror ||
  { echo "check_format.sh: the files above differ from .clang-format's layout" >&2; exit 1; }
