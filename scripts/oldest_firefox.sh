#!/usr/bin/env bash
# The oldest Firefox ESR that the machine's apt sources offer. Debian keeps an older one in its
# release while security updates install newer ones, and audience members still run it, so the
# audience page is tested in both. Usage:
#   oldest_firefox.sh fetch   unpacks it into the user's cache, unless it is the installed one
#   oldest_firefox.sh path    prints its binary (no download); fails when fetch has not run
set -euo pipefail

cache=${XDG_CACHE_HOME:-${HOME:?}/.cache}/quillmere-test

offered_versions() { apt-cache madison firefox-esr | awk -F' *[|] *' '{ print $2 }'; }

oldest_offered() {
  local oldest='' version
  for version in $(offered_versions); do
    if [ -z "$oldest" ] || dpkg --compare-versions "$version" lt "$oldest"; then
      oldest=$version
    fi
  done
  echo "$oldest"
}

installed=$(dpkg-query -W -f='${Version}' firefox-esr 2>/dev/null || true)
[ -n "$installed" ] || { echo "oldest_firefox.sh: firefox-esr is not installed" >&2; exit 1; }

case "${1:-}" in
  fetch)
    oldest=$(oldest_offered)
    if [ -z "$oldest" ]; then
      echo "oldest_firefox.sh: apt offers no firefox-esr (its lists need apt-get update)" >&2
      exit 1
    fi
    [ "$oldest" != "$installed" ] || exit 0
    root=$cache/firefox-esr-$oldest
    [ ! -x "$root/usr/lib/firefox-esr/firefox-esr" ] || exit 0
    mkdir -p "$cache"
    find "$cache" -mindepth 1 -maxdepth 1 -name 'firefox-esr-*' -exec rm -rf {} +
    download=$(mktemp -d)
    trap 'rm -rf "$download"' EXIT
    chmod 777 "$download"  # apt's unprivileged downloader writes there
    (cd "$download" && apt-get download -qq "firefox-esr=$oldest")
    dpkg -x "$download"/firefox-esr_*.deb "$root.partial"
    mv "$root.partial" "$root"
    ;;
  path)
    oldest=$(oldest_offered)
    if [ -z "$oldest" ] || [ "$oldest" = "$installed" ]; then
      command -v firefox-esr
    elif [ -x "$cache/firefox-esr-$oldest/usr/lib/firefox-esr/firefox-esr" ]; then
      echo "$cache/firefox-esr-$oldest/usr/lib/firefox-esr/firefox-esr"
    else
      echo "oldest_firefox.sh: Firefox ESR $oldest is not unpacked" \
        "(scripts/install_deps.sh browser does it)" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 fetch|path" >&2
    exit 2
    ;;
esac
