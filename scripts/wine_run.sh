#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in the prefix of the Windows test lane
# (WINEPREFIX; a per-user one under /tmp when unset). Used as CMake's cross-compiling emulator.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-/tmp/quillmere-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine: wine would otherwise offer to download them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
