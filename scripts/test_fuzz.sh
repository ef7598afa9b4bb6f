#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build/fuzz, then runs all of them at the
# same time for QUILLMERE_FUZZ_SECONDS (60) of wall clock, each from its seed corpus in
# fuzz/corpus/<target>. A crash, a leak, undefined behaviour or a time-out in any target fails
# the run, and its input is kept in build/fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QUILLMERE_FUZZ_SECONDS:-60}
build=build/fuzz
targets=(request_fuzzer multipart_fuzzer webp_check_fuzzer upload_rules_fuzzer
  upload_reply_fuzzer charset_fuzzer)

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -- "${targets[@]}"

pids=()
for target in "${targets[@]}"; do
  run="$build/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  # The seeds are read, never written: what the fuzzer finds goes to the run's own folder.
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$run/" -print_final_stats=1 "$run/corpus" "fuzz/corpus/$target" \
    >"$run/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/runs/$target/log" |
      grep -o '[0-9]*$' || echo '?')
    echo "$target: no crash in $runs runs"
  else
    failed=1
    echo "$target: FAILED, see $build/runs/$target/log" >&2
    tail -n 40 "$build/runs/$target/log" >&2
  fi
done
exit "$failed"
