#!/usr/bin/env bash
# What each package holds and says about itself, checked on the unpacked files.
# Usage: check_contents.sh WORK_DIR SOURCE_DIR PYTHON
set -euo pipefail
export WORK=$1
source=$2 python=$3
here=$(dirname "$0")
# shellcheck source=tests/packaging/common.sh
source "$here/common.sh"
need dpkg-deb dpkg-parsechangelog readelf man desktop-file-validate appstreamcli

app_id=io.github.quillmere.quillmere
icon_sizes=(16 22 24 32 48 64 128 256)

# Files and links, as the contents list shows them ("path" or "path -> target").
listing() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sort
}
expect_listing() {
  local deb=$1
  shift
  diff <(printf '%s\n' "$@" | sort) <(listing "$deb") ||
    fail "$(basename "$deb"): contents differ (< expected, > packed)"
}

program_files=(
  "./usr/bin/quillmere -> ../lib/quillmere/quillmere"
  ./usr/bin/quillmere-tool
  ./usr/lib/quillmere/quillmere
  ./usr/lib/quillmere/ser.ico
  "./usr/share/applications/$app_id.desktop"
  "./usr/share/metainfo/$app_id.metainfo.xml"
  ./usr/share/doc/quillmere/changelog.gz
  ./usr/share/doc/quillmere/copyright
  ./usr/share/man/man1/quillmere.1.gz
  ./usr/share/man/man1/quillmere-tool.1.gz
)
for size in "${icon_sizes[@]}"; do
  program_files+=("./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
expect_listing "$program_deb" "${program_files[@]}"
expect_listing "$receiver_deb" \
  ./usr/bin/quillmere-receiver \
  ./usr/share/doc/quillmere-receiver/changelog.gz \
  ./usr/share/doc/quillmere-receiver/copyright \
  ./usr/share/man/man1/quillmere-receiver.1.gz

mode=$(dpkg-deb -c "$program_deb" | awk '$6 == "./usr/lib/quillmere/quillmere" { print $1 }')
[ "$mode" = -rwxr-xr-x ] || fail "program mode is $mode"

field() { dpkg-deb -f "$1" "$2"; }
version=$(field "$program_deb" Version)
[ "$(field "$receiver_deb" Version)" = "$version" ] || fail "the packages' versions differ"
for deb in "$program_deb" "$receiver_deb"; do
  [ "$(field "$deb" Source)" = quillmere ] || fail "$(basename "$deb"): Source is not quillmere"
done

depends=$(field "$program_deb" Depends)
for library in libqt6widgets6 libcurl4 libwebp7 libxcb1; do
  grep -q "\b$library\b" <<<"$depends" || fail "quillmere Depends lacks $library: $depends"
done
recommends=$(field "$program_deb" Recommends)
for font in fonts-noto-cjk fonts-noto-color-emoji; do
  grep -q "\b$font\b" <<<"$recommends" || fail "quillmere Recommends lacks $font: $recommends"
done

# The receiver is a server: it must not pull in Qt, neither by its dependencies nor by what
# its binary loads.
receiver_depends=$(field "$receiver_deb" Depends)
grep -q "\blibstdc++6\b" <<<"$receiver_depends" || fail "receiver Depends looks wrong: $receiver_depends"
! grep -qi "qt" <<<"$receiver_depends" || fail "quillmere-receiver depends on Qt: $receiver_depends"

root=$WORK/contents
rm -rf "$root"
mkdir -p "$root"
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$receiver_deb" "$root"
needed=$(readelf -d "$root/usr/bin/quillmere-receiver" | grep NEEDED)
grep -q "libstdc++" <<<"$needed" || fail "receiver NEEDED list looks wrong: $needed"
! grep -qi "libqt" <<<"$needed" || fail "quillmere-receiver loads Qt: $needed"

# The menu entry, the AppStream data and the icons name one another by the application id.
desktop=$root/usr/share/applications/$app_id.desktop
grep -qx 'Exec=quillmere' "$desktop" || fail "desktop entry Exec"
grep -qx "Icon=$app_id" "$desktop" || fail "desktop entry Icon"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate-tree --no-net --pedantic "$root" || fail "AppStream data does not validate"
"$python" - "$metainfo" "$app_id" "$version" <<'PY' || fail "AppStream data disagrees with the package"
import sys
import xml.etree.ElementTree as ET
component = ET.parse(sys.argv[1]).getroot()
app_id, version = sys.argv[2], sys.argv[3]
problems = []
if component.findtext("id") != app_id:
    problems.append(f"id is {component.findtext('id')}")
if component.findtext("launchable[@type='desktop-id']") != app_id + ".desktop":
    problems.append("launchable is not the desktop entry")
newest = component.find("releases/release")
if newest is None or newest.get("version") != version:
    problems.append(f"newest release is not {version}")
sys.exit("; ".join(problems) or None)
PY

# One source draws every icon: the packed ones are what app/make_icon.py draws today.
"$python" "$here/check_icons.py" "$source" "$root" "$app_id" "${icon_sizes[@]}" ||
  fail "icons are not drawn by app/make_icon.py"

# Changelogs are Debian changelogs, compressed with gzip -9n, whose newest entry is this
# version; the copyright file is machine-readable.
for package in quillmere quillmere-receiver; do
  doc=$root/usr/share/doc/$package
  header=$(od -An -tx1 -N10 "$doc/changelog.gz" | tr -d ' \n')
  # Magic, deflate, no flags (so no file name), zero time stamp, best compression.
  [[ "$header" == 1f8b08000000000002* ]] || fail "$package changelog.gz is not gzip -9n: $header"
  zcat "$doc/changelog.gz" >"$WORK/changelog"
  [ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Source)" = quillmere ] ||
    fail "$package changelog names another source"
  [ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Version)" = "$version" ] ||
    fail "$package changelog's newest entry is not $version"
  "$python" - "$doc/copyright" <<'PY' || fail "$package copyright is not machine-readable"
import sys
from debian import copyright
with open(sys.argv[1], encoding="utf-8") as f:
    parsed = copyright.Copyright(f, strict=True)
paragraphs = list(parsed.all_files_paragraphs())
if not paragraphs or not all(p.copyright and p.license for p in paragraphs):
    sys.exit("a Files paragraph lacks Copyright or License")
texts = {p.license.synopsis for p in parsed.all_license_paragraphs() if p.license.text}
for p in paragraphs:
    if not p.license.text and p.license.synopsis not in texts:
        sys.exit(f"no text for the license {p.license.synopsis}")
PY
done

# Each program has a manual page that man renders without complaint; the generated ones
# carry the programs' options.
for page in quillmere quillmere-tool quillmere-receiver; do
  file=$root/usr/share/man/man1/$page.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
man_text() { LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$root/usr/share/man/man1/$1.1.gz"; }
man_text quillmere | grep -q -- '--version' || fail "quillmere page lacks --version"
man_text quillmere-tool | grep -q -- '--quality' || fail "quillmere-tool page lacks --quality"
man_text quillmere-receiver | grep -q -- '--listen' || fail "quillmere-receiver page lacks --listen"

cmp -s "$source/app/ser.ico" "$root/usr/lib/quillmere/ser.ico" || fail "ser.ico differs"
finish
