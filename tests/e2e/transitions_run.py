#!/usr/bin/env python3
"""The real program watches a slide show that crossfades, wipes and plays video, with its own
window inside the watched area, and uploads to the real receiver.

Each slide must arrive exactly once and clean (no picture from the middle of a transition, the
program's window left black), and a video region may upload only as often as the program's
bound for moving pictures allows. Without --config every configuration runs at once, each on
a desktop of its own (the --desktop script); with --config, that one runs on the desktop the
driver is in.
"""
import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from e2e_run import (MAIN_TITLE, SLIDES, Failure, Run, run, run_scenario,  # noqa: E402
                     visible_windows, window_geometry)

FRAME_MS = 33
STILL_WAITING = "画面仍在变化，等待稳定后再上传"
# A moving picture goes up after 2 s of change, then at most every 6 s.
MOVING_FIRST_S = 2.0
MOVING_EVERY_S = 6.0
VIDEO_SECONDS = 10.0
VIDEO_SIZE = (800, 600)

# Name: (interval, [(transition, milliseconds, slide index)]) or (interval, "video").
CONFIGS = {
    "fades_0.2": (0.2, [("fade", 500, 1), ("fade", 1000, 2), ("wipe", 500, 3)]),
    "fades_2.0": (2.0, [("fade", 500, 1), ("fade", 1000, 2)]),
    "video_0.2": (0.2, "video"),
}


class TransitionRun(Run):
    def __init__(self, options, name):
        super().__init__(options)
        self.name = name
        self.interval, self.steps = CONFIGS[name]
        self.covered = None

    def own_window(self):
        """The program window's frame on screen, title bar and borders included."""
        window = visible_windows(MAIN_TITLE)[0]
        x, y, w, h = window_geometry(window)
        extents = re.findall(r"\d+", run("xprop", "-id", window, "_NET_FRAME_EXTENTS"))
        left, right, top, bottom = ((int(e) for e in extents[-4:]) if len(extents) >= 4
                                    else (0, 0, 0, 0))
        return (x - left, y - top, w + left + right, h + top + bottom)

    def first_slide(self):
        self.set_up()
        self.program.set_interval(self.interval)
        self.covered = self.own_window()
        # The window stays in front, inside the watched area (the whole screen).
        self.expect_one_upload(lambda: None, SLIDES[0], self.whole_screen(), "the first slide",
                               covered=self.covered)

    def transitions(self):
        for transition, milliseconds, index in self.steps:
            what = f"slide {index} after a {transition} of {milliseconds} ms"

            def show():
                frames = self.slides.show(SLIDES[index], transition, milliseconds)
                # The slide show keeps a real frame rate, or the test shows nothing.
                if frames < 0.8 * milliseconds / FRAME_MS:
                    raise Failure(f"{what}: only {frames} frames painted")
            self.expect_one_upload(show, SLIDES[index], self.whole_screen(), what,
                                   covered=self.covered)

    def video(self):
        width, height = self.screen()
        cl, ct, cw, ch = self.covered
        # In the corner farthest from the window; what the window covers of it does not count.
        x = 0 if cl + cw / 2 > width / 2 else width - VIDEO_SIZE[0]
        y = 0 if ct + ch / 2 > height / 2 else height - VIDEO_SIZE[1]
        before = self.receiver.stored()
        seen = len(self.program.log_lines())
        if self.slides.send(f"video {x} {y} {VIDEO_SIZE[0]} {VIDEO_SIZE[1]}\n") != "video":
            raise Failure("the slide show did not start the video")
        time.sleep(VIDEO_SECONDS)
        uploads = len(self.receiver.stored()) - len(before)
        most = 1 + int((VIDEO_SECONDS - MOVING_FIRST_S) // MOVING_EVERY_S)
        if not 1 <= uploads <= most:
            raise Failure(f"{uploads} uploads in {VIDEO_SECONDS} s of video, not 1 to {most}")
        if not any(STILL_WAITING in line for line in self.program.log_lines()[seen:]):
            raise Failure("no line says the program waits for the picture to settle")
        print(f"ok: {uploads} uploads in {VIDEO_SECONDS:.0f} s of video")
        if self.slides.send("video off\n") != "video":
            raise Failure("the slide show did not stop the video")
        self.expect_one_upload(lambda: self.slides.show(SLIDES[1]), SLIDES[1],
                               self.whole_screen(), "the slide after the video",
                               covered=self.covered)

    def scenario(self):
        self.first_slide()
        if self.steps == "video":
            self.video()
        else:
            self.transitions()


def run_all(options):
    """Every configuration at once, each on its own desktop; their outputs in order. Outputs go
    to files, not pipes: a helper a desktop started (the accessibility bus) may keep a pipe open
    after the desktop has ended, and the wait would then last until the time-out."""
    children = []
    for name in CONFIGS:
        work = Path(options.work) / name
        work.parent.mkdir(parents=True, exist_ok=True)
        command = [options.desktop, sys.executable, __file__, "--config", name,
                   "--program", options.program, "--receiver", options.receiver,
                   "--slides", options.slides, "--work", str(work)]
        log = open(work.parent / f"{name}.txt", "w+")
        children.append((name, log, subprocess.Popen(command, stdout=log,
                                                     stderr=subprocess.STDOUT, text=True)))
    failed = 0
    for name, log, child in children:
        try:
            child.wait(timeout=240)
            ended = ""
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            ended = f"\nFAILED: {name}: no end after 240 s"
        log.seek(0)
        print(f"=== {name}\n{log.read()}{ended}")
        log.close()
        failed += child.returncode != 0
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("program", "receiver", "slides", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--config", choices=sorted(CONFIGS))
    parser.add_argument("--desktop", help="scripts/with_desktop.sh, to run every configuration")
    options = parser.parse_args()
    if options.config is None:
        if not options.desktop:
            print("FAILED: give --config, or --desktop to run every configuration")
            return 1
        return run_all(options)
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("FAILED: needs the desktop of scripts/with_desktop.sh (DISPLAY and a D-Bus session)")
        return 1
    return run_scenario(TransitionRun(options, options.config), options.config)


if __name__ == "__main__":
    sys.exit(main())
