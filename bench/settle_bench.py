#!/usr/bin/env python3
"""What the audience receives of a slide show with transitions and video: the real program,
its window inside the watched area, uploading to the real receiver.

One configuration per run, on the desktop the driver is in (bench/settle_bench.sh starts one
per configuration, all at once). A transition configuration shows SLIDES slides, each after
the transition, and classifies every stored picture as a clean slide or an in-between picture;
a video configuration plays a video region for a minute; an instant configuration measures
how long a slide that changes in one frame takes to arrive. Prints one line of results.
"""
import argparse
import os
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from e2e_run import SLIDES, Failure, check_picture, run_scenario  # noqa: E402
from transitions_run import VIDEO_SIZE, TransitionRun  # noqa: E402

CHANGES = 12
VIDEO_SECONDS = 60


class Bench(TransitionRun):
    def __init__(self, options):
        super().__init__(options, "fades_0.2")
        self.interval = options.interval

    def matches(self, name):
        """The index of the pure slide the stored picture shows, or None."""
        for index, slide in enumerate(SLIDES):
            try:
                check_picture(self.receiver.data_dir / name, slide, self.whole_screen(),
                              self.screen(), self.covered)
                return index
            except Failure:
                continue
        return None

    def quiet(self):
        """Waits until nothing has been stored for two intervals and a half plus a second."""
        calm = 2.5 * self.interval + 1.0
        count, since = len(self.receiver.stored()), time.monotonic()
        while time.monotonic() - since < calm:
            time.sleep(0.1)
            if len(self.receiver.stored()) != count:
                count, since = len(self.receiver.stored()), time.monotonic()

    def scenario(self):
        self.start()
        kind, _, milliseconds = self.options.case.partition(":")
        if kind in ("fade", "wipe"):
            self.transitions(kind, int(milliseconds))
        elif kind == "instant":
            self.instant()
        else:
            self.video()

    def start(self):
        self.set_up()
        self.program.set_interval(self.interval)
        self.covered = self.own_window()
        self.quiet()

    def transitions(self, transition, milliseconds):
        before = len(self.receiver.stored())
        shown = []
        for change in range(1, CHANGES + 1):
            index = change % len(SLIDES)
            frames = self.slides.show(SLIDES[index], transition, milliseconds)
            if frames < 0.8 * milliseconds / 33:
                raise Failure(f"the slide show dropped frames: {frames} in {milliseconds} ms")
            shown.append(index)
            self.quiet()
        stored = self.receiver.stored()[before:]
        found = [self.matches(name) for name in stored]
        between = sum(index is None for index in found)
        # A slide counts as uploaded clean when a clean picture of it arrived after it was
        # shown and before the next one was: the shown list and the stored pictures in order.
        clean = set()
        position = 0
        for change, index in enumerate(shown):
            while position < len(found) and found[position] != index:
                position += 1
            if position < len(found):
                clean.add(change)
        print(f"{transition} {milliseconds / 1000:.1f} s | {self.interval:.1f} s | "
              f"{len(stored) / CHANGES:.2f} | {100 * between / max(1, len(stored)):.0f} % | "
              f"{CHANGES - len(clean)} of {CHANGES}")

    def instant(self):
        delays = []
        first = len(self.receiver.stored())
        for change in range(1, CHANGES + 1):
            # At any moment of the scan cycle, not at one that quiet() would lock to.
            time.sleep(random.uniform(0, self.interval))
            before = len(self.receiver.stored())
            self.slides.show(SLIDES[change % len(SLIDES)])
            shown_at = time.time()
            while len(self.receiver.stored()) == before:
                time.sleep(0.005)
            name = self.receiver.stored()[before]
            delays.append(os.stat(self.receiver.data_dir / name).st_mtime - shown_at)
            self.quiet()
        delays.sort()
        uploads = len(self.receiver.stored()) - first
        print(f"instant | {self.interval:.1f} s | {uploads / CHANGES:.2f} | "
              f"median {1000 * delays[len(delays) // 2]:.0f} ms | max {1000 * delays[-1]:.0f} ms")

    def video(self):
        width, height = self.screen()
        cl, ct, cw, ch = self.covered
        x = 0 if cl + cw / 2 > width / 2 else width - VIDEO_SIZE[0]
        y = 0 if ct + ch / 2 > height / 2 else height - VIDEO_SIZE[1]
        before = len(self.receiver.stored())
        self.slides.send(f"video {x} {y} {VIDEO_SIZE[0]} {VIDEO_SIZE[1]}\n")
        time.sleep(VIDEO_SECONDS)
        stored = self.receiver.stored()[before:]
        size = sum(os.stat(self.receiver.data_dir / name).st_size for name in stored)
        print(f"video {VIDEO_SIZE[0]}x{VIDEO_SIZE[1]} | {self.interval:.1f} s | "
              f"{len(stored) * 60 / VIDEO_SECONDS:.0f} per minute | "
              f"{size * 3600 / VIDEO_SECONDS / 1e6:.1f} MB per hour")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("program", "receiver", "slides", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--interval", type=float, required=True)
    parser.add_argument("--case", required=True, help="fade:MS, wipe:MS, instant or video")
    options = parser.parse_args()
    return run_scenario(Bench(options), f"{options.case} at {options.interval} s")


if __name__ == "__main__":
    sys.exit(main())
