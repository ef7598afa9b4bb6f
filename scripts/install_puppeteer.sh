#!/usr/bin/env bash
# Installs puppeteer-core, at the version the browser tests and benchmarks are written for, into
# DIR/node_modules, unless it is there already. npm takes its registry from the machine's own
# configuration. Usage: install_puppeteer.sh DIR
set -euo pipefail

version=23.11.1
mkdir -p "$1"
dir=$(cd "$1" && pwd)
installed=$(node -p "require('$dir/node_modules/puppeteer-core/package.json').version" \
  2>/dev/null || true)
if [ "$installed" != "$version" ]; then
  npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "puppeteer-core@$version"
fi
