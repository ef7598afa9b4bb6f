#!/usr/bin/env bash
# Prints deb-src entries (deb822 form) for the binary package sources this machine's apt uses:
# each enabled "deb" entry's URIs, suites, components and signing key, as deb-src. Reads
# the FILEs given, or else the source list and source parts of apt's own configuration.
# Non-zero, with a message, when no deb entry is found.
# Usage: apt_deb_src.sh [FILE...]
set -euo pipefail

if [ $# -eq 0 ]; then
  list=/etc/apt/sources.list
  parts=/etc/apt/sources.list.d
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  set --
  [ -f "$list" ] && set -- "$list"
  for file in "${parts%/}"/*.list "${parts%/}"/*.sources; do
    [ -f "$file" ] && set -- "$@" "$file"
  done
fi

entries=$(
  for file in "$@"; do
    case "$file" in
      *.sources)
        # Stanzas apart by blank lines; a stanza for "deb" is printed again with deb-src as its
        # only type, its other fields (continuation lines included) as they are.
        awk '
          function flush() {
            if (n && has_deb && !disabled) {
              if (printed++) print ""
              print "Types: deb-src"
              for (i = 1; i <= n; i++) print lines[i]
            }
            n = 0; has_deb = 0; disabled = 0
          }
          /^#/ { next }
          /^[ \t]*$/ { flush(); next }
          /^[Tt]ypes:/ {
            for (i = 2; i <= NF; i++) if ($i == "deb") has_deb = 1
            next
          }
          /^[Ee]nabled:[ \t]*([Nn]o|[Ff]alse|0)[ \t]*$/ { disabled = 1 }
          { lines[++n] = $0 }
          END { flush() }
        ' "$file"
        ;;
      *)
        # One-line entries: deb [options] URI SUITE [COMPONENT...].
        awk '
          { sub(/#.*/, "") }
          $1 != "deb" { next }
          {
            options = ""
            if (match($0, /\[[^]]*\]/)) {
              options = substr($0, RSTART + 1, RLENGTH - 2)
              $0 = substr($0, 1, RSTART - 1) " " substr($0, RSTART + RLENGTH)
            }
            if (printed++) print ""
            print "Types: deb-src"
            print "URIs: " $2
            print "Suites: " $3
            components = ""
            for (i = 4; i <= NF; i++) components = components " " $i
            if (components != "") print "Components:" components
            count = split(options, option, /[ \t]+/)
            for (i = 1; i <= count; i++) {
              split(option[i], pair, "=")
              if (pair[1] == "signed-by") print "Signed-By: " pair[2]
              else if (pair[1] == "trusted") print "Trusted: " pair[2]
            }
          }
        ' "$file"
        ;;
    esac
    echo
  done
)

if ! grep -q '^Types: deb-src' <<<"$entries"; then
  echo "apt_deb_src.sh: apt has no deb entry to take sources from (read: ${*:-nothing})" >&2
  exit 1
fi
# One blank line between entries, none at the ends.
awk 'NF { if (gap && seen) print ""; print; seen = 1; gap = 0; next } { gap = 1 }' <<<"$entries"
