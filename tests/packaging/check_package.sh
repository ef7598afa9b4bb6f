#!/usr/bin/env bash
# Builds the .deb from a built tree and checks what it holds.
# Usage: check_package.sh BUILD_DIR WORK_DIR SOURCE_DIR PYTHON
set -euo pipefail
build=$1 work=$2 source=$3 python=$4

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/quillmere_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $work"; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# "path" or "path -> target", as the contents list shows them.
contents=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
expected=(
  "./usr/lib/quillmere/quillmere"
  "./usr/lib/quillmere/ser.ico"
  "./usr/bin/quillmere -> ../lib/quillmere/quillmere"
  "./usr/bin/quillmere-receiver"
  "./usr/bin/quillmere-tool"
  "./usr/share/applications/quillmere.desktop"
  "./usr/share/icons/hicolor/128x128/apps/quillmere.png"
)
for entry in "${expected[@]}"; do
  grep -qxF "$entry" <<<"$contents" || fail "missing $entry"
done
# Nothing of the build tree: no tests, benchmarks, libraries or headers.
while IFS= read -r entry; do
  case "$entry" in
    */ | ./usr/lib/quillmere/quillmere | ./usr/lib/quillmere/ser.ico) ;;
    ./usr/bin/quillmere\ -\>* | ./usr/bin/quillmere-receiver | ./usr/bin/quillmere-tool) ;;
    ./usr/share/applications/quillmere.desktop) ;;
    ./usr/share/icons/hicolor/128x128/apps/quillmere.png) ;;
    *) fail "unexpected $entry" ;;
  esac
done <<<"$contents"

mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/quillmere/quillmere" { print $1 }')
[[ "$mode" == -rwxr-xr-x ]] || fail "program mode is $mode"

[ "$(dpkg-deb -f "$deb" Package)" = quillmere ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libcurl4 libwebp7; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The launcher entry names the program and icon that the package installs.
mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop=$work/root/usr/share/applications/quillmere.desktop
grep -qx 'Exec=quillmere' "$desktop" || fail "desktop entry Exec"
grep -qx 'Icon=quillmere' "$desktop" || fail "desktop entry Icon"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
cmp -s "$source/app/ser.ico" "$work/root/usr/lib/quillmere/ser.ico" || fail "ser.ico differs"
"$python" - "$source/app/ser.ico" "$work/root/usr/share/icons/hicolor/128x128/apps/quillmere.png" <<'PY' ||
import sys
from PIL import Image
ico = Image.open(sys.argv[1]).ico.getimage((128, 128)).convert("RGBA")
png = Image.open(sys.argv[2]).convert("RGBA")
sys.exit(0 if ico.tobytes() == png.tobytes() else "quillmere.png is not the 128-pixel image of ser.ico")
PY
  fail "menu icon differs from the program icon"

# The unpacked receiver runs from where it was installed.
"$work/root/usr/bin/quillmere-receiver" --help | grep -q "usage: quillmere-receiver" ||
  fail "installed receiver does not run"

[ "$failures" -eq 0 ] || { echo "$failures problem(s) in $deb"; exit 1; }
echo "ok: $deb"
