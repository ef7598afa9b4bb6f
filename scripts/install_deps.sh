#!/usr/bin/env bash
# Installs the Debian packages a job needs. Usage: install_deps.sh run|test|bench
#   run   building the release preset and running the program, tool and receiver
#   test  all of that plus every test lane (X11, Windows under wine, Wayland, browser, packages)
#   bench all of that plus what the benchmarks alone use
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

job=${1:-test}

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6svg6
  libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev libssl-dev
  libxcb1-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-randr0-dev
  libpipewire-0.3-dev libsystemd-dev qt6-wayland
  libboost-dev
  fonts-noto-cjk fonts-noto-color-emoji
)

test_packages=(
  # unit, widget and end-to-end tests on X11
  libgtest-dev libgmock-dev libbenchmark-dev libxcb-xtest0-dev libcpp-httplib-dev
  xvfb xauth openbox trayer xdotool x11-utils
  # several monitors: Xorg with its dummy driver and RandR outputs set with xrandr
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # a compositor, to show that the area overlay leaves the dimming to one when it runs
  xcompmgr
  python3 python3-pil python3-pyatspi at-spi2-core dbus-x11
  # fixture pictures read without Qt (the Windows build reads them too)
  libstb-dev
  # Windows lane: cross-build and run under wine; the installer and the zip
  g++-mingw-w64-x86-64-posix googletest wine wine64 nsis unzip
  fontconfig  # fc-list: the host's fonts that wine may read
  # Wayland lane: headless compositor, screen-cast portal and PipeWire
  sway swaybg grim xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin wireplumber
  # the audience page in a real browser, and a caching proxy in front of the receiver
  chromium nginx-light
  # fuzz targets: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
  clang libclang-rt-14-dev
  # packages
  dpkg-dev file desktop-file-utils lintian help2man appstream man-db
  python3-debian  # reads the machine-readable copyright file
)

# bench/network_latency.sh: namespaces, a TLS terminator, a certificate and the Python client
bench_packages=(iproute2 nginx-light openssl python3-requests)

# The browser test installs puppeteer-core with npm; a Node.js from elsewhere brings its own npm.
if [ "$job" != run ] && ! command -v npm >/dev/null; then
  test_packages+=(npm)
fi

case "$job" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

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
