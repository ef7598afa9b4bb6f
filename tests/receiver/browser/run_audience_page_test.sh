#!/usr/bin/env bash
# The audience page in a real headless browser (Chromium unless told) driven by puppeteer-core.
# Usage: run_audience_page_test.sh RECEIVER OUTPUT_DIR [TEST_SCRIPT [BROWSER]]
# Installs puppeteer-core into OUTPUT_DIR once; fails loudly when node, npm or the browser is
# missing.
set -euo pipefail

receiver=$1
out=$2
test_script=${3:-audience_page_test.cjs}
browser=${4:-chromium}
here=$(cd "$(dirname "$0")" && pwd)
puppeteer_version=23.11.1

for tool in node npm "$browser"; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/install_deps.sh test installs it)" >&2
    exit 1
  fi
done

mkdir -p "$out"
installed=$(node -p "require('$out/node_modules/puppeteer-core/package.json').version" \
  2>/dev/null || true)
if [ "$installed" != "$puppeteer_version" ]; then
  npm install --prefix "$out" --no-audit --no-fund --loglevel=error \
    "puppeteer-core@$puppeteer_version"
fi

NODE_PATH="$out/node_modules" exec node "$here/$test_script" \
  "$receiver" "$(command -v "$browser")" "$out"
