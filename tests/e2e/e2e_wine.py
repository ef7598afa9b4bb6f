#!/usr/bin/env python3
"""End-to-end run of quillmere.exe under wine against quillmere-receiver.exe, driven as a person
would with the keyboard and the mouse.

A slide show (a Windows program too) fills the screen; the program watches it and uploads to
the receiver. The driver sets the interval and types the receiver's address with the keyboard,
starts monitoring, drags out an area on the overlay, hides the window in wine's notification
area and brings it back from there, starts the program a second time (which must show the
first one's window instead), and quits through the close box. Wine has no accessibility tree
for the driver, so it sees the program through window titles, the screen and what the receiver
stored. It saves screenshots of the window and of the overlay.

Run inside scripts/test_windows.sh: an X desktop without a notification area of its own (wine
shows its own), a wine session (WINEPREFIX) and scripts/wine_run.sh.
"""
import argparse
import os
import re
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from e2e_run import (MAIN_TITLE, OVERLAY_TITLE, SLIDES, Failure, Receiver,  # noqa: E402
                     SlideShow, check_picture, click, move_pointer, run, visible_windows,
                     wait_until, window_geometry, xdotool)

WINE = str(Path(__file__).resolve().parents[2] / "scripts" / "wine_run.sh")
SLIDES_TITLE = "^slide show$"
WINE_TRAY_TITLE = "^Wine System Tray$"
# No upload for this long after the last one (several scans at 0.5 s) counts as settled.
QUIET = 2.5
# The buttons' colours: a person finds them by their look, so does the driver.
RUN_BUTTON_OFF = (0x34, 0x98, 0xDB)
RUN_BUTTON_ON = (0xE7, 0x4C, 0x3C)  # the start button turns red while monitoring
CROP_BUTTON = (0x27, 0xAE, 0x60)
TRAY_BUTTON = (0x77, 0x77, 0x77)


def screenshot(box=None):
    from PIL import ImageGrab
    picture = ImageGrab.grab(xdisplay=os.environ["DISPLAY"])
    return picture.crop(box) if box else picture


def count_colour(picture, colour, tolerance=8):
    pixels = picture.convert("RGB").getdata()
    return sum(1 for p in pixels if max(abs(a - b) for a, b in zip(p, colour)) <= tolerance)


def colour_box(picture, colour, tolerance=8, run_length=30):
    """The bounding box of the rows that hold at least run_length pixels of a colour (a filled
    button, not text or a frame line drawn in it), or None."""
    rgb = picture.convert("RGB")
    width, height = rgb.size
    pixels = list(rgb.getdata())
    box = None
    for y in range(height):
        xs = [x for x in range(width)
              if max(abs(a - b) for a, b in zip(pixels[y * width + x], colour)) <= tolerance]
        if len(xs) >= run_length:
            left, top, right, bottom = box or (xs[0], y, xs[-1], y)
            box = (min(left, xs[0]), top, max(right, xs[-1]), y)
    return box


class Run:
    def __init__(self, options):
        self.options = options
        self.work = Path(options.work)
        subprocess.run(["rm", "-rf", str(self.work)], check=True)
        self.work.mkdir(parents=True)
        self.shots = Path(options.shots)
        self.shots.mkdir(parents=True, exist_ok=True)
        self.receiver = Receiver(options.receiver, self.work / "shots", launcher=[WINE])
        self.slides = None
        self.program = None
        self.slides_window = None

    def screen(self):
        return self.slides.width, self.slides.height

    def whole_screen(self):
        return (0, 0, self.slides.width, self.slides.height)

    def board(self):
        w, h = self.screen()
        return (w // 4, h // 4, w * 3 // 4 - w // 4, h * 3 // 4 - h // 4)

    def park_pointer(self):
        move_pointer(5, self.slides.height - 5)

    def main_window(self):
        return wait_until("the main window", lambda: visible_windows(MAIN_TITLE))[0]

    def press(self, colour, what):
        """Clicks the main window's button of that colour."""
        window = self.main_window()
        self.activate(window)
        x, y, width, height = window_geometry(window)
        # In the settings on the left; the preview on the right may show the buttons too.
        box = colour_box(screenshot((x, y, x + width // 3, y + height)), colour)
        if box is None:
            raise Failure(f"no {what} button on the window")
        click(x + (box[0] + box[2]) // 2, y + (box[1] + box[3]) // 2)

    def activate(self, window):
        xdotool("windowactivate", "--sync", window)
        time.sleep(0.3)

    def quiet(self, what):
        """Waits until no upload has come for QUIET seconds; returns the stored names."""
        seen = self.receiver.stored()
        quiet_since = time.monotonic()
        deadline = quiet_since + 30
        while time.monotonic() - quiet_since < QUIET:
            if time.monotonic() > deadline:
                raise Failure(f"{what}: uploads did not stop")
            time.sleep(0.2)
            now = self.receiver.stored()
            if now != seen:
                seen, quiet_since = now, time.monotonic()
        return seen

    def settled_upload(self, what, before):
        """Waits for uploads after `before` (a list of names) and for them to stop; returns the
        last one."""
        wait_until(f"an upload of {what}", lambda: len(self.receiver.stored()) > len(before))
        return self.quiet(what)[-1]

    def expect_one_upload(self, action, slide, area, what):
        before = self.receiver.stored()
        action()
        name = self.settled_upload(what, before)
        added = self.receiver.stored()[len(before):]
        if added != [name]:
            raise Failure(f"{what}: expected one upload, the receiver stored {added}")
        check_picture(self.receiver.data_dir / name, slide, area, self.screen())
        print(f"ok: {what}: {name}")

    def set_up(self):
        self.receiver.start()
        self.slides = SlideShow(self.options.slides, launcher=[WINE])
        self.slides_window = wait_until("the slide show's window",
                                        lambda: visible_windows(SLIDES_TITLE))[0]
        self.slides.show(SLIDES[0])
        self.program = subprocess.Popen([WINE, self.options.program], cwd=self.work)
        window = self.main_window()
        self.activate(window)
        # The interval slider has the focus when the window opens: its lowest value, 0.2 s,
        # and three steps of 0.1 s. Then the address entry, two sliders further on.
        xdotool("key", "--delay", 50, "Home", "Right", "Right", "Right")
        xdotool("key", "--delay", 50, "Tab", "Tab", "Tab")
        xdotool("type", "--delay", 20, self.receiver.upload_address)
        self.press(RUN_BUTTON_OFF, "start")
        x, y, width, height = window_geometry(window)
        wait_until("the start button to turn red", lambda: count_colour(
            screenshot((x, y, x + width, y + height)), RUN_BUTTON_ON) > 500)
        shot = screenshot((x, y, x + width, y + height))
        shot.save(self.shots / "windows_program.png")
        print(f"ok: monitoring started; screenshot {self.shots / 'windows_program.png'}")
        self.park_pointer()

    def bring_slides_forward(self):
        self.activate(self.slides_window)
        before = []
        name = self.settled_upload("the first slide", before)
        check_picture(self.receiver.data_dir / name, SLIDES[0], self.whole_screen(),
                      self.screen())
        print(f"ok: the first slide: {name}")

    def change_slides(self, slides, area, what):
        for slide in slides:
            index = SLIDES.index(slide)
            self.expect_one_upload(lambda: self.slides.show(slide), slide, area,
                                   f"slide {index} ({what})")

    def choose_board_with_overlay(self, slide):
        left, top, width, height = self.board()
        before = self.receiver.stored()
        self.press(CROP_BUTTON, "crop")
        overlay = wait_until("the overlay", lambda: visible_windows(OVERLAY_TITLE))[0]

        def with_banner():
            """The screen once it shows the banner, dark with light text, at the top in the
            middle over the slide's frame: the overlay has painted."""
            shown = screenshot()
            banner = shown.crop((self.slides.width // 2 - 60, 0, self.slides.width // 2 + 60, 16))
            return shown if count_colour(banner, (0x20, 0x20, 0x20), tolerance=40) >= 300 else None

        shown = wait_until("the banner at the top of the overlay", with_banner)
        if window_geometry(overlay) != self.whole_screen():
            raise Failure(f"the overlay covers {window_geometry(overlay)}, not the screen")
        shown.save(self.shots / "windows_overlay.png")
        xdotool("mousemove", "--sync", left, top, "sleep", 0.2, "mousedown", 1,
                "sleep", 0.1, "mousemove", "--sync", left + width // 2, top + height // 2,
                "sleep", 0.1, "mousemove", "--sync", left + width, top + height,
                "sleep", 0.1, "mouseup", 1)
        wait_until("the overlay to close", lambda: not visible_windows(OVERLAY_TITLE))
        self.park_pointer()
        # The slide show covers the window again; what the program uploads last is the board.
        self.activate(self.slides_window)
        name = self.settled_upload("the chosen area", before)
        check_picture(self.receiver.data_dir / name, slide, self.board(), self.screen())
        print(f"ok: the chosen area: {name}; screenshot {self.shots / 'windows_overlay.png'}")

    def minimise_to_tray(self):
        self.press(TRAY_BUTTON, "tray")
        wait_until("the window to leave the screen", lambda: not visible_windows(MAIN_TITLE))
        tray = wait_until("wine's notification area", lambda: visible_windows(WINE_TRAY_TITLE))
        print("ok: hidden in the tray")
        return tray[0]

    def restore_from_tray(self, tray):
        self.activate(tray)
        x, y, width, height = window_geometry(tray)
        # The program's icon is the first (and only) one in wine's notification area.
        click(x + min(width, height) // 2, y + height // 2)
        window = self.main_window()
        wait_until("the window in front", lambda: xdotool("getactivewindow").strip() == window)
        print("ok: restored from the tray")

    def second_start_shows_the_first(self):
        self.minimise_to_tray()
        self.activate(self.slides_window)
        second = subprocess.run([WINE, self.options.program], cwd=self.work, timeout=60)
        if second.returncode != 0:
            raise Failure(f"the second start ended with {second.returncode}")
        window = self.main_window()
        wait_until("the first window in front",
                   lambda: xdotool("getactivewindow").strip() == window)
        if self.program.poll() is not None:
            raise Failure("the first copy ended")
        print("ok: a second start brought the first window forward")

    def quit_through_close_box(self):
        window = self.main_window()
        self.activate(window)
        x, y, width, _ = window_geometry(window)
        extents = re.findall(r"\d+", run("xprop", "-id", window, "_NET_FRAME_EXTENTS"))
        left, right, top, _ = (int(e) for e in extents[-4:]) if len(extents) >= 4 else (0, 0, 0, 0)
        if top < 10:
            raise Failure(f"the window has no title bar (frame extents {extents})")
        click(x + width + right - top // 2 - 1, y - top // 2)
        wait_until("the close question", lambda: visible_windows("^确认$"))
        xdotool("key", "alt+n")
        wait_until("the program to end", lambda: self.program.poll() is not None, timeout=20)
        if self.program.returncode != 0:
            raise Failure(f"the program ended with {self.program.returncode}")
        print("ok: quit through the close box")

    def scenario(self):
        self.set_up()
        self.bring_slides_forward()
        self.change_slides(SLIDES[1:3], self.whole_screen(), "whole screen")
        self.choose_board_with_overlay(SLIDES[2])
        self.change_slides(SLIDES[3:5], self.board(), "chosen area")
        tray = self.minimise_to_tray()
        self.activate(self.slides_window)
        # The window going away changed the board's picture too.
        self.quiet("the window going to the tray")
        self.change_slides(SLIDES[5:6], self.board(), "window in the tray")
        self.restore_from_tray(tray)
        self.second_start_shows_the_first()
        self.quit_through_close_box()

    def report(self):
        print("--- receiver output")
        print("\n".join(self.receiver.output[-40:]))
        print("--- stored:", self.receiver.stored())
        try:
            screenshot().save(self.work / "failure.png")
            print(f"--- screen at the failure: {self.work / 'failure.png'}")
        except Exception as error:
            print(f"(no screenshot: {error})")

    def tear_down(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait(timeout=10)
        if self.slides is not None:
            self.slides.stop()
        if self.receiver.process is not None and self.receiver.process.poll() is None:
            self.receiver.process.kill()
            self.receiver.process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("program", "receiver", "slides", "work", "shots"):
        parser.add_argument(f"--{name}", required=True)
    options = parser.parse_args()
    for variable in ("DISPLAY", "WINEPREFIX"):
        if not os.environ.get(variable):
            print(f"FAILED: {variable} is not set; run this through scripts/test_windows.sh")
            return 1
    run_ = Run(options)
    try:
        run_.scenario()
        return 0
    except Exception as error:
        print(f"FAILED: {error}")
        if not isinstance(error, Failure):
            traceback.print_exc()
        run_.report()
        return 1
    finally:
        run_.tear_down()


if __name__ == "__main__":
    sys.exit(main())
