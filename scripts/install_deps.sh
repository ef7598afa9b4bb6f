#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6svg6
  libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev libssl-dev
  xvfb xauth openbox trayer xdotool x11-utils
  fonts-noto-cjk fonts-noto-color-emoji
  python3 python3-pil python3-pyatspi at-spi2-core dbus-x11
  g++-mingw-w64-x86-64
  dpkg-dev file desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
