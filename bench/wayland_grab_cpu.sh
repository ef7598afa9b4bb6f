#!/usr/bin/env bash
# CPU of a 1920 x 1080 grab on the Wayland path against the X11 shared-memory grab: starts a
# headless Wayland desktop of that size with the screen-cast portal (scripts/as_wayland_user.sh)
# and an Xvfb of the same size inside it, and runs quillmere_wayland_grab_bench there.
# Usage: bench/wayland_grab_cpu.sh [BENCHMARK_ARGS...]; builds the bench preset's program first.
set -euo pipefail
cd "$(dirname "$0")/.."

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
cmake --preset bench >/dev/null
cmake --build --preset bench --target quillmere_wayland_grab_bench portal_shm_shim

script=$(mktemp --suffix=.sh /tmp/quillmere-bench.XXXXXX)
trap 'rm -f "$script"' EXIT
cat >"$script" <<'SCRIPT'
#!/usr/bin/env bash
set -euo pipefail
bin=$(dirname "$0")
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension MIT-SHM 3>"$display_file" >"$display_file.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb; wait $xvfb 2>/dev/null; rm -f "$display_file" "$display_file.log"' EXIT
for _ in $(seq 200); do [ -s "$display_file" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
xdpyinfo >/dev/null || { echo "Xvfb did not start:" >&2; cat "$display_file.log" >&2; exit 1; }
"$bin/quillmere_wayland_grab_bench" "$@" || { status=$?; cat "$display_file.log" >&2; exit $status; }
SCRIPT
QUILLMERE_SESSION_TIME_LIMIT=600 scripts/as_wayland_user.sh --output 1920x1080 \
  build/bench/bench/quillmere_wayland_grab_bench build/bench/wayland/portal_shm_shim.so \
  "$script" -- "$(basename "$script")" "$@"
