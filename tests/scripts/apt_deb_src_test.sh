#!/usr/bin/env bash
# scripts/apt_deb_src.sh on small source files of both forms: what it prints, that apt itself
# reads the result as the source indexes it should fetch, and its failure when there is no deb
# entry. Usage: apt_deb_src_test.sh SOURCE_DIR
set -euo pipefail
script=$1/scripts/apt_deb_src.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The Sources indexes that apt would fetch for a folder of source parts, one "SITE SUITE
# COMPONENT" per line.
apt_targets() {
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$1" \
    -o Dir::State::Lists="$work/lists" indextargets --no-release-info \
    --format '$(SITE) $(RELEASE) $(COMPONENT) $(IDENTIFIER)' | sort -u
}
mkdir -p "$work/lists"

# The mirrors are local folders, so that no address of one stands here.
# case NAME EXPECTED_TARGETS FILE...: the files' entries as deb-src, read back by apt.
check_case() {
  local name=$1 expected=$2
  shift 2
  mkdir -p "$work/$name"
  if ! "$script" "$@" >"$work/$name/deb-src.sources" 2>"$work/$name/errors"; then
    fail "$name: exit status $? ($(cat "$work/$name/errors"))"
    return
  fi
  grep -q '^Types: deb$\|^Types: .*deb ' "$work/$name/deb-src.sources" &&
    fail "$name: a binary entry was copied: $(cat "$work/$name/deb-src.sources")"
  local got
  got=$(apt_targets "$work/$name")
  [ "$got" = "$expected" ] || fail "$name: apt reads
$got
instead of
$expected
from
$(cat "$work/$name/deb-src.sources")"
}

cat >"$work/one_line.list" <<'EOF'
# a comment
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] file:/srv/list/debian bookworm main contrib # trailing
deb-src file:/srv/b/debian bookworm main
  deb file:/srv/c/debian bookworm-updates main
EOF
check_case one_line "file:/srv/c/debian bookworm-updates main Sources
file:/srv/list/debian bookworm contrib Sources
file:/srv/list/debian bookworm main Sources" "$work/one_line.list"

cat >"$work/stanzas.sources" <<'EOF'
Types: deb
# a comment inside the entry
URIs: file:/srv/a/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: file:/srv/b/debian-security
Suites: bookworm-security
Components: main

Types: deb
Enabled: no
URIs: file:/srv/disabled/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: file:/srv/only-sources/debian
Suites: bookworm
Components: main
EOF
check_case stanzas "file:/srv/a/debian bookworm main Sources
file:/srv/a/debian bookworm-updates main Sources
file:/srv/b/debian-security bookworm-security main Sources" "$work/stanzas.sources"

# Both forms together, as a machine with sources.list and sources.list.d has them.
check_case both_forms "file:/srv/a/debian bookworm main Sources
file:/srv/a/debian bookworm-updates main Sources
file:/srv/b/debian-security bookworm-security main Sources
file:/srv/c/debian bookworm-updates main Sources
file:/srv/list/debian bookworm contrib Sources
file:/srv/list/debian bookworm main Sources" "$work/one_line.list" "$work/stanzas.sources"

# Nothing to take sources from: a message and a failure, not an empty list.
printf 'deb-src file:/srv/b/debian bookworm main\n' >"$work/sources_only.list"
if "$script" "$work/sources_only.list" >"$work/none.out" 2>"$work/none.err"; then
  fail "no deb entry: exit status 0 with $(cat "$work/none.out")"
elif ! grep -q 'no deb entry' "$work/none.err"; then
  fail "no deb entry: the message says $(cat "$work/none.err")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "apt_deb_src_test.sh: all cases passed"
