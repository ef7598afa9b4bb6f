#!/usr/bin/python3
"""The run log's memory over a long run of the real program, as a user runs it.

Run inside scripts/with_desktop.sh with Debian's /usr/bin/python3 (python3-pyatspi, python3-pil),
as bench/log_memory.sh does. The program watches the whole desktop at 0.2 s with its window
shown, so every scan logs a line; a block beside the window flips between black and white
every few seconds, so uploads log theirs too. Once a minute it prints the program's anonymous
memory (/proc/PID/smaps_rollup) and its RSS; at the end the growth per hour, fitted from the
minutes after the warm-up.

  log_memory.py PROGRAM plain MINUTES       the program without the accessibility bridge
  log_memory.py PROGRAM accessible MINUTES  with the bridge, which at the end reads the whole
                                            log through it: how many lines, how long reading
                                            them, a scroll to the top and a Select All take
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_cpu import (AREA, Endpoint, Failure, FlippingBlock, Program, park_pointer,  # noqa: E402
                     rehearse, xdotool)
from proc_stats import rss_mib  # noqa: E402

FLIP_SECONDS = 10.0
WARM_UP_MINUTES = 3


def anonymous_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Anonymous:"):
                return int(line.split()[1]) / 1024
    raise Failure("no Anonymous line in smaps_rollup")


def slope_per_hour(samples):
    """Least-squares growth of (minute, MiB) samples, in MiB per hour."""
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_m = sum(m for _, m in samples) / n
    covariance = sum((t - mean_t) * (m - mean_m) for t, m in samples)
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    return 60 * covariance / spread


def timed(action):
    start = time.monotonic()
    value = action()
    return value, 1000 * (time.monotonic() - start)


def until(done, seconds=30.0):
    """Milliseconds until done() holds, polled every 10 ms."""
    start = time.monotonic()
    while not done():
        if time.monotonic() - start > seconds:
            raise Failure("the log view did not answer")
        time.sleep(0.01)
    return 1000 * (time.monotonic() - start)


def read_whole_log(program, case):
    """Reads the log through the accessibility tree, then goes to the oldest line and selects
    everything with the keyboard, as a user would, timing each until the view shows it."""
    lines, read_ms = timed(program.log_lines)
    text = program.log_view.queryText()
    x, y, w, h = program.log_view.queryComponent().getExtents(program.atspi.DESKTOP_COORDS)
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", 1)
    xdotool("key", "--clearmodifiers", "ctrl+Home")
    top_ms = until(lambda: text.getCharacterExtents(0, program.atspi.DESKTOP_COORDS)[2] > 0)
    xdotool("key", "--clearmodifiers", "ctrl+a")
    select_ms = until(lambda: text.getNSelections() == 1 and
                      text.getSelection(0)[1] == text.characterCount)
    print(f"{case} lines={len(lines)} read_all_ms={read_ms:.0f} ctrl_home_ms={top_ms:.0f} "
          f"select_all_ms={select_ms:.0f}", flush=True)


def run(binary, case, minutes):
    endpoint = Endpoint()
    with tempfile.TemporaryDirectory() as workdir:
        accessible = case == "accessible"
        layout = None if accessible else rehearse(binary, workdir, endpoint)
        program = Program(binary, workdir, layout)
        try:
            program.set_up(endpoint.address)
            park_pointer()
            program.start_monitoring(endpoint)
            block = FlippingBlock(AREA)
            start = time.monotonic()
            next_flip = start
            samples = []
            for minute in range(1, minutes + 1):
                while time.monotonic() < start + 60 * minute:
                    if time.monotonic() >= next_flip:
                        block.flip()
                        next_flip += FLIP_SECONDS
                    time.sleep(0.05)
                anonymous = anonymous_mib(program.pid)
                if minute >= WARM_UP_MINUTES:
                    samples.append((minute, anonymous))
                print(f"{case} minute={minute} anonymous_mib={anonymous:.2f} "
                      f"rss_mib={rss_mib(program.pid):.1f} uploads={endpoint.uploads}",
                      flush=True)
            first, last = samples[0][1], samples[-1][1]
            print(f"{case} growth_mib_per_hour={slope_per_hour(samples):.2f} "
                  f"anonymous_mib_minute_{WARM_UP_MINUTES}={first:.2f} "
                  f"anonymous_mib_minute_{minutes}={last:.2f}", flush=True)
            if accessible:
                read_whole_log(program, case)
        finally:
            program.stop()
    endpoint.stop()


def main():
    binary, case, minutes = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    if case not in ("plain", "accessible") or minutes <= WARM_UP_MINUTES:
        print(f"log_memory.py: usage: PROGRAM plain|accessible MINUTES (over "
              f"{WARM_UP_MINUTES})", file=sys.stderr)
        return 2
    try:
        run(binary, case, minutes)
    except Failure as failure:
        print(f"log_memory.py: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
