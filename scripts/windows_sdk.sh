#!/usr/bin/env bash
# Builds what the Windows cross build links, from Debian's source packages, into one prefix:
# a static qtbase, libwebp and libcurl (Schannel, HTTP only). The prefix's name carries the
# versions and a digest of the options, and its manifest lists them; a prefix whose manifest
# matches is used as it is. build/windows-sdk/current links to the prefix in use, which is
# where the windows preset looks.
#
# Where Qt comes from, the first that exists:
#   1. QUILLMERE_WINDOWS_SDK: a prefix holding qt6-mingw/, or a .tar.xz of one;
#   2. ../shared/windows-sdk/ beside the checkout, when its build options are this script's;
#   3. built here from Debian's qt6-base (about 40 minutes on 2 cores) into a cache folder
#      outside the checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

say() { echo "windows_sdk.sh: $*" >&2; }
die() { say "$*"; exit 1; }

for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix cmake ninja apt-get \
  dpkg-source dpkg-query xz sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is missing; scripts/install_deps.sh test installs it"
done

# The same source versions as the host's development packages, so both builds agree.
version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null ||
    die "$1 is not installed; scripts/install_deps.sh test installs it"
}
upstream_of() { local v=${1#*:}; echo "${v%%[-+]*}"; }
webp_version=$(version_of libwebp-dev)
curl_version=$(version_of libcurl4-openssl-dev)
qt_version=$(version_of qt6-base-dev)
# The test server's HTTP library: Debian's package is built as a shared library for the host,
# its source holds the header-only form.
httplib_version=$(version_of libcpp-httplib-dev)

qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_pkg_config=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_openssl=OFF
  -DFEATURE_androiddeployqt=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF -DINPUT_opengl=no
)
webp_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF
  -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF
  -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF
  -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
)
curl_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF
  -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBSSH=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
)

digest() { printf '%s\n' "$@" | sha256sum | cut -c1-10; }
qt_digest=$(digest "${qt_options[@]}")
deps_digest=$(digest "${webp_options[@]}" "${curl_options[@]}" "$(sha256sum <"$toolchain")")
deps_name=webp-$(upstream_of "$webp_version")-curl-$(upstream_of "$curl_version")-schannel-static-$deps_digest
qt_name=qt6-base-$(upstream_of "$qt_version")-mingw-w64-static-$qt_digest

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillmere
sdk_root=$root/build/windows-sdk
prefix=$sdk_root/$qt_name-$deps_name
manifest_text() {
  echo "qt6-base $qt_version from $1"
  echo "qt options ${qt_options[*]}"
  echo "libwebp $webp_version"
  echo "libwebp options ${webp_options[*]}"
  echo "curl $curl_version"
  echo "curl options ${curl_options[*]}"
  echo "cpp-httplib $httplib_version"
  echo "compiler $(x86_64-w64-mingw32-g++-posix -dumpversion)"
}

# Debian's sources through an apt configuration of this script's own: deb-src entries made from
# the machine's own deb entries (scripts/apt_deb_src.sh), and package lists under the cache
# folder, so the system's sources stay as they are.
apt_dir=$cache/apt
apt_options=(-o APT::Sandbox::User="$(id -un)" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
fetch_source() {  # PACKAGE VERSION DEST: unpacks the source package, Debian's patches applied
  local package=$1 version=$2 dest=$3
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest"
  "$root/scripts/apt_deb_src.sh" >"$apt_dir/sources/quillmere-deb-src.sources" ||
    die "no package sources to fetch Debian's source packages from"
  local get=(apt-get -qq "${apt_options[@]}" source "$package=$version")
  if ! (cd "$dest" && "${get[@]}" >/dev/null 2>&1); then
    apt-get -qq "${apt_options[@]}" update >/dev/null ||
      die "could not read Debian's source lists"
    (cd "$dest" && "${get[@]}" >/dev/null) || die "apt-get source $package=$version failed"
  fi
  find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1
}

cmake_build() {  # NAME SOURCE BUILD PREFIX OPTION...
  local name=$1 source=$2 build=$3 install=$4
  shift 4
  say "building $name"
  cmake -G Ninja -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$install" "$@" >"$build.log" 2>&1 ||
    { tail -n 40 "$build.log" >&2; die "configuring $name failed (log: $build.log)"; }
  ninja -C "$build" -j "$jobs" install >>"$build.log" 2>&1 ||
    { tail -n 40 "$build.log" >&2; die "building $name failed (log: $build.log)"; }
}

# Qt's configure options as the shared tarball's README gives them (its first code block),
# sorted.
readme_options() {
  awk '/^```/ { block++; next } block == 1' "$1" | grep -o -- '-D[A-Za-z0-9_]*=[^ ]*' |
    grep -v -e CMAKE_TOOLCHAIN_FILE -e QT_HOST_PATH -e CMAKE_INSTALL_PREFIX | sort -u
}

unpack_qt() {  # TARBALL DEST
  say "unpacking $1"
  rm -rf "$2/qt6-mingw"
  mkdir -p "$2"
  tar -xJf "$1" -C "$2"
  [ -f "$2/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ] || die "$1 holds no qt6-mingw/ prefix"
}

build_qt() {  # DEST: Debian's qt6-base, about 40 minutes on 2 cores
  local work=$cache/qt-build
  rm -rf "$work"
  mkdir -p "$work"
  say "building qtbase from Debian's sources: about 40 minutes on 2 cores"
  local source
  source=$(fetch_source qt6-base "$qt_version" "$work/src")
  # Debian's source leaves out the tablet headers the windows plugin includes; wine's
  # (LGPL) serve, behind a header that gives them what they take from wine's own.
  local wine_src
  wine_src=$(fetch_source wine "$(version_of wine)" "$work/wine")
  mkdir -p "$source/src/3rdparty/wintab"
  cp "$wine_src/include/wintab.h" "$source/src/3rdparty/wintab/wine_wintab.h"
  cp "$wine_src/include/pktdef.h" "$source/src/3rdparty/wintab/pktdef.h"
  cp "$root/cmake/wintab.h" "$source/src/3rdparty/wintab/wintab.h"
  rm -rf "$wine_src"
  cmake -G Ninja -S "$source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$1/qt6-mingw" "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; die "configuring qtbase failed"; }
  # Ninja's [done/total] lines, one a minute, show how far it is.
  ninja -C "$work/build" -j "$jobs" 2>&1 | tee "$work/build.log" |
    awk '/^\[[0-9]+\/[0-9]+\]/ { now = systime(); if (now - last >= 60) { print "qtbase " $1; fflush(); last = now } }' >&2
  [ "${PIPESTATUS[0]}" -eq 0 ] || { tail -n 40 "$work/build.log" >&2; die "building qtbase failed"; }
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
}

qt_source() {  # prints where Qt comes from: a folder, a tarball or "build"
  local given=${QUILLMERE_WINDOWS_SDK:-}
  if [ -n "$given" ]; then
    [ -e "$given" ] || die "QUILLMERE_WINDOWS_SDK names $given, which does not exist"
    echo "$given"
    return
  fi
  local shared=$root/../shared/windows-sdk
  local tarball=$shared/qt6-base-$(upstream_of "$qt_version")-mingw-w64-static.tar.xz
  if [ -f "$tarball" ] && [ -f "$shared/README.md" ]; then
    if [ "$(readme_options "$shared/README.md")" = "$(printf '%s\n' "${qt_options[@]}" | sort -u)" ]; then
      echo "$tarball"
      return
    fi
    say "$tarball was built with other options; building qtbase instead"
  fi
  echo build
}

qt_from=$(qt_source)
expected=$(manifest_text "$qt_from")
if [ -f "$prefix/manifest.txt" ] && [ "$(cat "$prefix/manifest.txt")" = "$expected" ]; then
  say "$prefix is up to date"
else
  rm -rf "$prefix"
  mkdir -p "$prefix"
  case "$qt_from" in
    build)
      qt_cache=$cache/$qt_name
      if [ ! -f "$qt_cache/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ]; then
        rm -rf "$qt_cache"
        build_qt "$qt_cache"
      fi
      ln -s "$qt_cache/qt6-mingw" "$prefix/qt6-mingw"
      ;;
    *.tar.xz) unpack_qt "$qt_from" "$prefix" ;;
    *)
      [ -f "$qt_from/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ] ||
        die "$qt_from holds no qt6-mingw/ prefix"
      ln -s "$(cd "$qt_from" && pwd)/qt6-mingw" "$prefix/qt6-mingw"
      ;;
  esac

  work=$prefix/work
  mkdir -p "$work"
  # libwebp and curl build at once: curl's configure step is mostly waiting on the compiler.
  webp_src=$(fetch_source libwebp "$webp_version" "$work/src")
  curl_src=$(fetch_source curl "$curl_version" "$work/src")
  httplib_src=$(fetch_source cpp-httplib "$httplib_version" "$work/src")
  mkdir -p "$prefix/deps/include"
  cp "$httplib_src/httplib.h" "$prefix/deps/include/httplib.h"
  cmake_build libwebp "$webp_src" "$work/webp" "$prefix/deps" "${webp_options[@]}" &
  webp_pid=$!
  cmake_build curl "$curl_src" "$work/curl" "$prefix/deps" "${curl_options[@]}" &
  curl_pid=$!
  wait "$webp_pid" || die "libwebp failed"
  wait "$curl_pid" || die "curl failed"
  rm -rf "$work"
  echo "$expected" >"$prefix/manifest.txt"
  say "built $prefix"
fi
ln -sfn "$prefix" "$sdk_root/current"
echo "$prefix"
