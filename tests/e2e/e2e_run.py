#!/usr/bin/env python3
"""End-to-end run of the real program against the real receiver, driven as a person would.

A slide show fills the screen; the program watches it and uploads to the receiver. The driver
types the receiver's address, moves the interval slider, starts monitoring, changes slides,
drags out an area on the overlay, hides the window in the notification area, takes the
receiver away and back, and quits through the close box. It sees the program only through
the screen (xdotool), the accessibility tree (AT-SPI: widgets by their text, the run log) and
what the receiver stored.

Needs the desktop of scripts/with_desktop.sh (X server, window manager, notification area,
D-Bus session); without one it fails at once and says so.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback
from dataclasses import dataclass
from pathlib import Path

UPLOAD_SIZE = (1270, 760)
STEP_TIMEOUT = 30.0
# Scans that must report "below the threshold" before a slide counts as settled.
SETTLE_SCANS = 3
# Largest difference per colour channel between a slide and its lossy upload.
COLOUR_TOLERANCE = 40

MAIN_TITLE = "^Quillmere上传工具"
OVERLAY_TITLE = "拖动鼠标框选任意屏幕区域，ESC关闭"
BELOW_THRESHOLD = "画面变化小于阈值"
UPLOAD_OK = "✅自动上传成功 "
# The text is quoted as a literal would be: in double quotes when it holds a single one.
UPLOAD_FAILED_999 = re.compile(r"⚠️自动上传失败，不更新基准哈希：\{'code': 999, 'msg': ['\"]网络异常:")


class Failure(Exception):
    pass


def wait_until(what, probe, timeout=STEP_TIMEOUT, interval=0.1):
    """Calls probe until it returns something true and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args, timeout=15.0):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    return result.stdout if result.returncode == 0 else ""


def xdotool(*args):
    return run("xdotool", *[str(a) for a in args])


def visible_windows(name_pattern):
    return xdotool("search", "--onlyvisible", "--name", name_pattern).split()


def window_geometry(window):
    """Screen position and size of a window's own area, without the frame around it."""
    text = run("xwininfo", "-id", str(window))
    fields = [re.search(pattern + r":\s+(-?\d+)", text)
              for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    if not all(fields):
        raise Failure(f"no geometry for window {window}")
    return tuple(int(field.group(1)) for field in fields)


def move_pointer(x, y):
    """Moves the pointer and waits until it has moved; "mousemove --sync" alone would wait
    forever for a pointer already there, as an earlier suite's click may have left it."""
    here = dict(line.split("=", 1) for line in xdotool("getmouselocation", "--shell").split())
    if (here.get("X"), here.get("Y")) != (str(x), str(y)):
        xdotool("mousemove", "--sync", x, y)


def click(x, y):
    move_pointer(x, y)
    xdotool("click", 1)


@dataclass(frozen=True)
class Slide:
    frame: tuple
    first: tuple
    second: tuple
    flip: bool

    def command(self):
        colour = lambda c: "%02x%02x%02x" % c
        return (f"slide {colour(self.frame)} {colour(self.first)} {colour(self.second)} "
                f"{int(self.flip)}\n")

    def colour_at(self, x, y, width, height):
        """The colour the slide show paints at a screen pixel, and the distance from that pixel
        to the nearest edge between two colours."""
        xs = [width * i // 4 for i in (1, 2, 3)]
        ys = [height * i // 4 for i in (1, 2, 3)]
        edge = min(min(abs(x - e) for e in xs), min(abs(y - e) for e in ys))
        if not (xs[0] <= x < xs[2] and ys[0] <= y < ys[2]):
            return self.frame, edge
        row, col = int(y >= ys[1]), int(x >= xs[1])
        return (self.first if (row == col) != self.flip else self.second), edge


# Bright and dark frames alternate and the board's bright squares swap diagonals, so every
# slide's average hash differs widely from the one before, on the whole screen and on the board.
SLIDES = [
    Slide((240, 220, 60), (60, 140, 240), (20, 60, 20), False),
    Slide((30, 30, 90), (250, 160, 60), (90, 20, 20), True),
    Slide((200, 240, 200), (240, 80, 200), (30, 30, 30), False),
    Slide((60, 20, 60), (120, 240, 240), (120, 80, 20), True),
    Slide((250, 250, 250), (250, 120, 120), (20, 20, 120), False),
    Slide((40, 60, 40), (240, 240, 120), (60, 60, 60), True),
    Slide((220, 200, 255), (255, 200, 0), (0, 90, 90), False),
    Slide((10, 10, 10), (200, 255, 160), (140, 0, 140), True),
]


class Receiver:
    def __init__(self, binary, data_dir, launcher=()):
        self.command = [*launcher, binary]
        self.data_dir = data_dir
        self.process = None
        self.output = []
        self.port = 0

    def start(self):
        self.output = []
        self.process = subprocess.Popen(
            [*self.command, "--listen", f"127.0.0.1:{self.port}", "--data", str(self.data_dir)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, args=(self.process, self.output), daemon=True).start()
        address = wait_until("the receiver's address", lambda: next(
            (m.group(1) for line in self.output
             for m in [re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)] if m), None),
            timeout=15)
        self.port = int(address)

    @staticmethod
    def _read(process, sink):
        for line in process.stdout:
            sink.append(line.rstrip("\r\n"))

    @property
    def upload_address(self):
        return f"http://127.0.0.1:{self.port}/upload"

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        code = self.process.wait(timeout=15)
        if code != 0:
            raise Failure(f"the receiver ended with {code}")

    def stored(self):
        """Stored picture names, oldest first (the counter orders them)."""
        names = [p.name for p in self.data_dir.glob("*.webp")]
        return sorted(names, key=lambda name: int(name.split("-")[2].split(".")[0]))


class SlideShow:
    def __init__(self, binary, launcher=()):
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        self.process = subprocess.Popen([*launcher, binary], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=env)
        words = self._reply().split()
        if len(words) != 4 or words[0] != "ready":
            raise Failure(f"slide show said {' '.join(words)!r}")
        self.window, self.width, self.height = words[1], int(words[2]), int(words[3])

    def _reply(self):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.process.stdout.readline()))
        reader.start()
        reader.join(15)
        if not result or not result[0]:
            raise Failure("the slide show did not answer")
        return result[0].strip()

    def show(self, slide, transition="slide", milliseconds=0):
        """Shows the slide after a transition ("fade", "wipe") of the given length; returns
        the number of frames the transition painted."""
        command = slide.command()
        if transition != "slide":
            command = command.replace("slide", f"{transition} {milliseconds}", 1)
        reply = self.send(command).split()
        if reply[:1] != ["shown"]:
            raise Failure("the slide show did not paint the slide")
        return int(reply[1])

    def send(self, command):
        self.process.stdin.write(command)
        self.process.stdin.flush()
        return self._reply()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=10)


class Program:
    """The program as the accessibility tree shows it."""

    def __init__(self, binary, workdir):
        import pyatspi
        self.atspi = pyatspi
        # The registry must be up before the program starts, or the program never joins it.
        self.desktop = pyatspi.Registry.getDesktop(0)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        self.process = subprocess.Popen([binary], cwd=workdir, env=env)
        self.app = wait_until("the program in the accessibility tree", self._find_app)
        self.log_view = wait_until("the run log view", lambda: self.find("text", "运行日志"))

    def _find_app(self):
        for i in range(self.desktop.childCount):
            app = self.desktop.getChildAtIndex(i)
            if app is not None and app.name == "quillmere" and app.childCount > 0:
                return app
        return None

    def find(self, role, name=None, start=None, within=None):
        """First accessible of the role whose name is `name` (or starts with `start`)."""
        def matches(node):
            try:
                if node.getRoleName() != role:
                    return False
                return (name is None or node.name == name) and (
                    start is None or node.name.startswith(start))
            except Exception:
                return False
        return self.atspi.findDescendant(within or self.app, matches)

    def button(self, name):
        button = self.find("push button", name)
        if button is None:
            raise Failure(f"no button {name!r}")
        return button

    def press(self, name):
        """Presses a button through its accessible action, leaving the window where it is."""
        self.button(name).queryAction().doAction(0)

    def click(self, accessible):
        x, y, w, h = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        click(x + w // 2, y + h // 2)

    def set_interval(self, seconds):
        label = self.find("label", start="扫描间隔：")
        panel = label.parent
        slider = panel.getChildAtIndex(label.getIndexInParent() + 1).queryValue()
        slider.currentValue = slider.minimumValue + (seconds - 0.2) / (3.0 - 0.2) * (
            slider.maximumValue - slider.minimumValue)
        wait_until(f"the interval label to show {seconds:.1f}",
                   lambda: label.name == f"扫描间隔：{seconds:.1f}秒")

    def log_lines(self):
        return self.log_view.queryText().getText(0, -1).splitlines()

    def ended(self):
        return self.process.poll() is not None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)


def check_picture(path, slide, area, screen, covered=None):
    """The upload is 1270 x 760 and shows the slide's colours over exactly the area; black
    over covered (left, top, width, height), where the program's own window lies."""
    from PIL import Image
    with Image.open(path) as image:
        if image.size != UPLOAD_SIZE:
            raise Failure(f"{path.name} is {image.size[0]}x{image.size[1]}")
        picture = image.convert("RGB")
    left, top, width, height = area
    scale = max(width / UPLOAD_SIZE[0], height / UPLOAD_SIZE[1])
    compared = 0
    for u in range(20, UPLOAD_SIZE[0], 41):
        for v in range(20, UPLOAD_SIZE[1], 37):
            x = left + (u + 0.5) * width / UPLOAD_SIZE[0]
            y = top + (v + 0.5) * height / UPLOAD_SIZE[1]
            expected, edge = slide.colour_at(int(x), int(y), *screen)
            if covered is not None:
                cl, ct, cw, ch = covered
                border = min(abs(x - cl), abs(x - cl - cw), abs(y - ct), abs(y - ct - ch))
                if cl <= x < cl + cw and ct <= y < ct + ch:
                    expected, edge = (0, 0, 0), border
                else:
                    edge = min(edge, border)
            # Resampling and lossy coding blur a few pixels on each side of an edge.
            if edge < 16 * scale + 8:
                continue
            got = picture.getpixel((u, v))
            if max(abs(a - b) for a, b in zip(got, expected)) > COLOUR_TOLERANCE:
                raise Failure(f"{path.name} at ({u}, {v}) is {got}, the slide shows {expected} "
                              f"at screen ({int(x)}, {int(y)})")
            compared += 1
    if compared < 100:
        raise Failure(f"only {compared} points of {path.name} were compared")


class Run:
    def __init__(self, options):
        self.options = options
        self.work = Path(options.work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.receiver = Receiver(options.receiver, self.work / "shots")
        self.slides = None
        self.program = None

    def screen(self):
        return self.slides.width, self.slides.height

    def whole_screen(self):
        return (0, 0, self.slides.width, self.slides.height)

    def board(self):
        w, h = self.screen()
        return (w // 4, h // 4, w * 3 // 4 - w // 4, h * 3 // 4 - h // 4)

    def park_pointer(self):
        """Away from the board, at a corner where the pointer's square takes the frame colour."""
        move_pointer(5, self.slides.height - 5)

    def settled_after(self, name):
        """True once SETTLE_SCANS scans after the upload of `name` found no change."""
        lines = self.program.log_lines()
        marks = [i for i, line in enumerate(lines) if UPLOAD_OK in line and line.endswith(name)]
        return bool(marks) and sum(BELOW_THRESHOLD in l for l in lines[marks[-1]:]) >= SETTLE_SCANS

    def expect_one_upload(self, action, slide, area, what, covered=None):
        """Runs the action and checks it leads to exactly one upload, showing the slide over the
        area (and black over covered), after which the picture stays and nothing more is
        uploaded."""
        before = self.receiver.stored()
        action()
        new = wait_until(f"an upload of {what}", lambda: self.receiver.stored()[len(before):])
        name = new[0]
        wait_until(f"the program to log the upload of {what} and settle",
                   lambda: self.settled_after(name))
        added = self.receiver.stored()[len(before):]
        if added != [name]:
            raise Failure(f"{what}: expected one upload, the receiver stored {added}")
        check_picture(self.receiver.data_dir / name, slide, area, self.screen(), covered)
        url = f"http://127.0.0.1:{self.receiver.port}/shots/{name}"
        if not any(line.endswith(UPLOAD_OK + url) for line in self.program.log_lines()):
            raise Failure(f"{what}: no success line with {url}")
        print(f"ok: {what}: {name}")

    def set_up(self):
        self.receiver.start()
        self.slides = SlideShow(self.options.slides)
        self.slides.show(SLIDES[0])
        self.program = Program(self.options.program, self.work)

        # The address, typed into the entry.
        entry = self.program.find("text", within=self.program.find("panel", "参数设置"))
        self.program.click(entry)
        xdotool("type", "--delay", 20, self.receiver.upload_address)
        wait_until("the address in the entry",
                   lambda: entry.queryText().getText(0, -1) == self.receiver.upload_address)

        # Scans every half second instead of every two.
        self.program.set_interval(0.5)

        self.program.click(self.program.button("启动监控"))
        wait_until("the run button to turn into pause",
                   lambda: self.program.find("push button", "暂停监控"))
        wait_until("the start line", lambda: any(
            line.endswith("=====监控启动=====") for line in self.program.log_lines()))
        self.park_pointer()

    def bring_slides_forward(self):
        # The presenter switches to the slide show; it covers the screen again, program included.
        xdotool("windowactivate", "--sync", self.slides.window)

        def settled_on_first_slide():
            stored = self.receiver.stored()
            if not stored or not self.settled_after(stored[-1]):
                return False
            try:
                check_picture(self.receiver.data_dir / stored[-1], SLIDES[0], self.whole_screen(),
                              self.screen())
            except Failure:
                return False
            return stored[-1]
        name = wait_until("an upload of the first slide, then quiet", settled_on_first_slide)
        print(f"ok: the first slide: {name}")

    def change_slides(self, slides, area, what):
        for slide in slides:
            index = SLIDES.index(slide)
            self.expect_one_upload(lambda: self.slides.show(slide), slide, area,
                                   f"slide {index} ({what})")

    def choose_board_with_overlay(self, slide):
        left, top, width, height = self.board()

        def drag():
            # The window stays behind the slide show; its button is pressed through its action.
            self.program.press("框选截图区域")
            wait_until("the overlay", lambda: visible_windows(OVERLAY_TITLE))
            xdotool("mousemove", "--sync", left, top, "sleep", 0.2, "mousedown", 1,
                    "sleep", 0.1, "mousemove", "--sync", left + width // 2, top + height // 2,
                    "sleep", 0.1, "mousemove", "--sync", left + width, top + height,
                    "sleep", 0.1, "mouseup", 1)
            expected = f"已更新截取范围：左{left} 上{top} 宽{width} 高{height}"
            wait_until(f"the log line {expected!r}", lambda: any(
                line.endswith(expected) for line in self.program.log_lines()))
            wait_until("the overlay to close", lambda: not visible_windows(OVERLAY_TITLE))
            self.park_pointer()
        # The new area's picture differs from the baseline taken from the whole screen.
        self.expect_one_upload(drag, slide, self.board(), "the chosen area")

    def tray_icons(self):
        """Geometries of the program's small windows in the notification area (top right)."""
        icons = []
        for window in xdotool("search", "--onlyvisible", "--classname", "^quillmere$").split():
            x, y, w, h = window_geometry(window)
            if x > self.slides.width // 2 and y < 64 and w < 64 and h < 64:
                icons.append((x, y, w, h))
        return icons

    def minimise_to_tray(self):
        self.program.press("最小化托盘")
        wait_until("the window to leave the screen", lambda: not visible_windows(MAIN_TITLE))
        icons = wait_until("the tray icon", self.tray_icons)
        if len(icons) != 1:
            raise Failure(f"{len(icons)} tray icons")
        x, y, w, h = icons[0]
        print("ok: hidden in the tray")
        return x + w // 2, y + h // 2

    def receiver_away_and_back(self, slide):
        self.receiver.stop()
        before = self.receiver.stored()
        seen = len(self.program.log_lines())
        self.slides.show(slide)
        # The baseline stays, so every scan tries again and fails again.
        wait_until("two failed uploads with code 999", lambda: sum(
            1 for line in self.program.log_lines()[seen:] if UPLOAD_FAILED_999.search(line)) >= 2)
        if self.receiver.stored() != before:
            raise Failure("something was stored while the receiver was away")
        print("ok: code 999 while the receiver is away")
        self.expect_one_upload(self.receiver.start, slide, self.board(),
                               f"slide {SLIDES.index(slide)} once the receiver is back")

    def quit_through_close_box(self, tray_icon):
        # The slide show in front covers the notification area; the presenter minimises it.
        xdotool("windowminimize", "--sync", self.slides.window)
        click(*tray_icon)
        window = wait_until("the window back from the tray", lambda: visible_windows(MAIN_TITLE))
        x, y, width, _ = window_geometry(window[0])
        extents = re.findall(r"\d+", run("xprop", "-id", window[0], "_NET_FRAME_EXTENTS"))
        left, right, top, _ = (int(e) for e in extents[-4:]) if len(extents) >= 4 else (0, 0, 0, 0)
        if top < 10:
            raise Failure(f"the window has no title bar (frame extents {extents})")
        # The close box is the last button at the right end of the title bar.
        click(x + width + right - top // 2 - 1, y - top // 2)
        box = wait_until("the close question", lambda: self.program.find("alert", "确认"))
        self.program.click(wait_until("the No button",
                                      lambda: self.program.find("push button", start="否",
                                                                within=box)))
        wait_until("the program to end", self.program.ended, timeout=20)
        if self.program.process.returncode != 0:
            raise Failure(f"the program ended with {self.program.process.returncode}")
        if self.tray_icons():
            raise Failure("the tray icon outlived the program")
        print("ok: quit through the close box")

    def scenario(self):
        self.set_up()
        self.bring_slides_forward()
        self.change_slides(SLIDES[1:3], self.whole_screen(), "whole screen")
        self.choose_board_with_overlay(SLIDES[2])
        self.change_slides(SLIDES[3:5], self.board(), "chosen area")
        tray_icon = self.minimise_to_tray()
        self.change_slides(SLIDES[5:6], self.board(), "window in the tray")
        self.receiver_away_and_back(SLIDES[6])
        self.quit_through_close_box(tray_icon)

    def report(self):
        if self.program is not None and not self.program.ended():
            try:
                print("--- run log (last 40 lines)")
                print("\n".join(self.program.log_lines()[-40:]))
            except Exception as error:
                print(f"(run log unreadable: {error})")
        print("--- receiver output")
        print("\n".join(self.receiver.output[-40:]))

    def tear_down(self):
        if self.program is not None:
            self.program.kill()
        if self.slides is not None:
            self.slides.stop()
        if self.receiver.process is not None and self.receiver.process.poll() is None:
            self.receiver.process.kill()
            self.receiver.process.wait(timeout=10)


def run_scenario(run_, what=""):
    """Runs the scenario, says how it ended (with the report when it failed) and tears down;
    the exit status."""
    prefix = f"{what}: " if what else ""
    try:
        run_.scenario()
        print(f"PASSED: {what}" if what else "PASSED")
        return 0
    except Exception as error:
        print(f"FAILED: {prefix}{error}")
        if not isinstance(error, Failure):
            traceback.print_exc()
        run_.report()
        return 1
    finally:
        run_.tear_down()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("program", "receiver", "slides", "work"):
        parser.add_argument(f"--{name}", required=True)
    options = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("FAILED: needs the desktop of scripts/with_desktop.sh (DISPLAY and a D-Bus session)")
        return 1
    return run_scenario(Run(options))


if __name__ == "__main__":
    sys.exit(main())
