#!/usr/bin/env bash
# The audience page in a real headless browser (Chromium unless told) driven by puppeteer-core.
# Usage: run_audience_page_test.sh RECEIVER OUTPUT_DIR [TEST_SCRIPT [BROWSER]]
# BROWSER is a command or a path; oldest-firefox-esr means the oldest Firefox ESR that apt
# offers (scripts/oldest_firefox.sh).
# Installs puppeteer-core into OUTPUT_DIR once; fails loudly when node, npm or the browser is
# missing.
set -euo pipefail

receiver=$1
out=$2
test_script=${3:-audience_page_test.cjs}
browser=${4:-chromium}
here=$(cd "$(dirname "$0")" && pwd)
[ "$browser" != oldest-firefox-esr ] || browser=$("$here/../../../scripts/oldest_firefox.sh" path)

for tool in node npm "$browser"; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/install_deps.sh test installs it)" >&2
    exit 1
  fi
done

"$here/../../../scripts/install_puppeteer.sh" "$out"

NODE_PATH="$out/node_modules" exec node "$here/$test_script" \
  "$receiver" "$(command -v "$browser")" "$out"
