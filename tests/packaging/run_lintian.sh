#!/usr/bin/env bash
# Lintian on both packages: any error or warning fails; information tags are shown.
# The packages ship no overrides, and --no-override makes sure that none could hide a tag.
# Usage: run_lintian.sh WORK_DIR
set -euo pipefail
export WORK=$1
# shellcheck source=tests/packaging/common.sh
source "$(dirname "$0")/common.sh"
need lintian

lintian --display-info --no-override --fail-on error,warning \
  "$program_deb" "$receiver_deb" || fail "lintian reports errors or warnings"
finish
