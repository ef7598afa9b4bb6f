#!/usr/bin/env bash
# Installs the Debian packages that jobs need (and, for the browser lane, unpacks the oldest
# Firefox ESR that apt offers). Usage: install_deps.sh JOB...
#   run    building the release preset and running the program, tool and receiver
#   LANE   building the sanitizer preset (tests and benchmarks) and one test lane's tools:
#          format, unit, scalar, x11, xorg, wayland, browser, packaging or wine (scripts/test.sh)
#   test   every lane
#   bench  every lane plus what the benchmark scripts alone use
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-wayland
  libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev
  libxcb1-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-randr0-dev libxcb-xfixes0-dev
  libxcb-screensaver0-dev
  libpipewire-0.3-dev libsystemd-dev
  libboost-dev
  # the receiver's compression and the audience's deck (ZIP checksums, PDF pages)
  zlib1g-dev libjpeg62-turbo-dev libcairo2-dev
  fonts-noto-cjk fonts-noto-color-emoji
)

# The sanitizer preset: the suites, their HTTP(S) test server, the benchmarks (compiled in every
# lane, run only by bench/), and the interpreter that configuring looks for.
build_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev libxcb-xtest0-dev libbenchmark-dev
  # fixture pictures read without Qt (the Windows build reads them too)
  libstb-dev
  python3
)

format_packages=(clang-format)
# a caching proxy in front of the receiver
unit_packages=(nginx-light)
scalar_packages=()
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
fuzz_packages=(clang libclang-rt-14-dev)
# the X11 desktop of scripts/with_desktop.sh, input and window facts through it, a compositor
# (the area overlay leaves the dimming to one), and the AT-SPI end-to-end run
x11_packages=(
  xvfb xauth openbox trayer xdotool x11-utils x11-xserver-utils xcompmgr dbus-x11
  python3-pil python3-pyatspi at-spi2-core
)
# several monitors: Xorg with its dummy driver and RandR outputs set with xrandr
xorg_packages=("${x11_packages[@]}" xserver-xorg-core xserver-xorg-video-dummy)
# a headless compositor, the screen-cast portal and PipeWire
wayland_packages=(
  sway swaybg grim xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin wireplumber
  dbus
)
# the audience page in a real browser; puppeteer-core comes through npm, and a Node.js from
# elsewhere brings its own npm
browser_packages=(
  chromium firefox-esr
  poppler-utils  # pdfinfo and pdfimages open the audience's deck
)
command -v npm >/dev/null || browser_packages+=(npm)
# uploads through proxies, redirects and a shaped uplink: namespaces, tc, real proxies, and
# GNOME's proxy settings as libproxy reads them
network_packages=(
  iproute2 openssl nginx-light tinyproxy squid libproxy1-plugin-gsettings
  gsettings-desktop-schemas libglib2.0-bin
)
packaging_packages=(
  dpkg-dev file desktop-file-utils lintian help2man appstream man-db
  python3-debian  # reads the machine-readable copyright file
)
# cross-build and run under wine on an X desktop; the installer and the zip
wine_packages=(
  g++-mingw-w64-x86-64-posix googletest wine wine64 nsis unzip
  fontconfig  # fc-list: the host's fonts that wine may read
  xvfb xauth openbox trayer xdotool x11-utils dbus-x11 python3-pil
  tinyproxy  # the proxy of the user's Windows settings
)

lanes=(format unit scalar fuzz x11 xorg wayland browser network packaging wine)

# bench/network_latency.sh: namespaces, a TLS terminator, a certificate and the Python client
bench_packages=(iproute2 nginx-light openssl python3-requests)

lane_packages() { local -n list="$1_packages"; echo "${list[@]}"; }

[ $# -gt 0 ] || set -- test
packages=()
browser_lane=0
for job in "$@"; do
  case "$job" in
    run) packages+=("${run_packages[@]}") ;;
    test | bench)
      packages+=("${run_packages[@]}" "${build_packages[@]}")
      for lane in "${lanes[@]}"; do packages+=($(lane_packages "$lane")); done
      [ "$job" = test ] || packages+=("${bench_packages[@]}")
      browser_lane=1
      ;;
    format) packages+=("${format_packages[@]}") ;;
    unit | scalar | fuzz | x11 | xorg | wayland | browser | network | packaging | wine)
      packages+=("${run_packages[@]}" "${build_packages[@]}" $(lane_packages "$job"))
      [ "$job" != browser ] || browser_lane=1
      ;;
    *)
      echo "usage: $0 run|test|bench|$(IFS='|'; echo "${lanes[*]}")..." >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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

# The browser lane also tests the page in the oldest Firefox ESR that apt offers, unpacked beside
# the installed one.
[ "$browser_lane" = 0 ] || "$(dirname "$0")/oldest_firefox.sh" fetch
