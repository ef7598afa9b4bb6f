# shellcheck shell=bash
# Shared by the package checks: where the packages are, and how a check reports.
# Sourced with WORK set to the directory that build_packages.sh filled.

# shellcheck disable=SC2034  # read by the scripts that source this file
program_deb=$WORK/debs/quillmere.deb
# shellcheck disable=SC2034
receiver_deb=$WORK/debs/quillmere-receiver.deb

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A check whose tool is missing fails; it never passes by skipping.
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
  done
}

finish() {
  [ "$failures" -eq 0 ] || { echo "$failures problem(s)"; exit 1; }
  echo "ok"
}
