#!/usr/bin/python3
"""Measures the real program as a user runs it, beside the Pillow reference (reference_scan.py).

Run inside scripts/with_desktop.sh (Xvfb, a window manager, a notification area and a D-Bus
session), with Debian's /usr/bin/python3 (python3-pyatspi, python3-pil). The program is driven
through the accessibility tree, as the end-to-end test does: the address typed into the entry,
the interval slider moved to 0.2 s, the buttons pressed; xdotool drags out the area.

  app_cpu.py PROGRAM cases SECONDS   one line per situation (the window shown, in the tray, the
                                     endpoint down with the window in the tray, an area):
                                     CASE ours_cpu=X% reference_cpu=Y% ratio=Z rss_mib=R
  app_cpu.py PROGRAM soak MINUTES    the window shown, the whole desktop watched, a block of the
                                     screen flipping every few seconds; RSS once a minute
"""
import ctypes
import http.server
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xcb_lib  # noqa: E402
from proc_stats import cpu_seconds, rss_mib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
INTERVAL = 0.2
# The crop area beside the window, and the block the soak flips: right of the program's
# window, which the window manager puts at the top left.
AREA = (1250, 100, 600, 900)
MAIN_TITLE = "^Quillmere上传工具"
OVERLAY_TITLE = "拖动鼠标框选任意屏幕区域，ESC关闭"
SETTLE_SECONDS = 3.0


class Failure(Exception):
    pass


def wait_until(what, probe, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


def xdotool(*args):
    result = subprocess.run(["xdotool", *[str(a) for a in args]], capture_output=True,
                            text=True, timeout=15)
    return result.stdout if result.returncode == 0 else ""


def visible_windows(pattern):
    return xdotool("search", "--onlyvisible", "--name", pattern).split()


def screen_size():
    match = re.search(r"dimensions:\s+(\d+)x(\d+)",
                      subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout)
    return int(match.group(1)), int(match.group(2))


class Endpoint:
    """A local upload address that accepts every picture."""

    def __init__(self):
        self.uploads = 0
        endpoint = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                endpoint.uploads += 1
                body = b'{"code": 0, "url": "http://127.0.0.1/ok"}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}/upload"

    def stop(self):
        self.server.shutdown()


class Program:
    """The real program, driven with the pointer and keyboard through xdotool.

    Given no layout, the program runs with Qt's accessibility bridge on: the tree tells where
    each control is (kept in layout) and shows that every step did what it should. The
    programs that are measured run without the bridge, as a user's does (it would add D-Bus
    traffic on every log line), and are driven by replaying the same steps at the layout's
    places; the window is moved to the same spot, so the places hold.
    """

    CONTROLS = ("address", "interval", "启动监控", "框选截图区域", "最小化托盘")

    def __init__(self, binary, workdir, layout=None, launcher=()):
        """launcher: words that run the program, such as entering a network namespace."""
        self.accessible = layout is None
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        if self.accessible:
            import pyatspi
            self.atspi = pyatspi
            # The registry must be up before the program starts, or the program never joins it.
            self.desktop = pyatspi.Registry.getDesktop(0)
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.process = subprocess.Popen([*launcher, binary], cwd=workdir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        # The window manager may centre the window; the user moves it to the top left corner,
        # out of the way of the area beside it.
        window = wait_until("the window", lambda: visible_windows(MAIN_TITLE))[0]
        xdotool("windowmove", "--sync", window, 0, 0)
        if self.accessible:
            self.app = wait_until("the program in the accessibility tree", self._find_app)
            self.log_view = wait_until("the run log view", lambda: self.find("text", "运行日志"))
            self.layout = self._measure_layout()
        else:
            self.layout = layout
            # Nothing tells when a window without the bridge is ready for input.
            time.sleep(1.0)

    def _find_app(self):
        for i in range(self.desktop.childCount):
            app = self.desktop.getChildAtIndex(i)
            if app is not None and app.name == "quillmere" and app.childCount > 0:
                return app
        return None

    def find(self, role, name=None, start=None, within=None):
        def matches(node):
            try:
                return node.getRoleName() == role and (name is None or node.name == name) and (
                    start is None or node.name.startswith(start))
            except Exception:
                return False
        return self.atspi.findDescendant(within or self.app, matches)

    def _extents(self, node):
        return tuple(node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS))

    def _measure_layout(self):
        self.interval_label = self.find("label", start="扫描间隔：")
        slider = self.interval_label.parent.getChildAtIndex(
            self.interval_label.getIndexInParent() + 1)
        self.address_entry = self.find("text", within=self.find("panel", "参数设置"))
        nodes = {"address": self.address_entry, "interval": slider}
        for name in self.CONTROLS[2:]:
            nodes[name] = self.find("push button", name)
        layout = {}
        for name, node in nodes.items():
            if node is None:
                raise Failure(f"no control {name!r}")
            x, y, w, h = self._extents(node)
            layout[name] = (x + w // 2, y + h // 2)
        return layout

    def click(self, control):
        x, y = self.layout[control]
        xdotool("mousemove", "--sync", x, y, "click", 1)

    def log_lines(self):
        return self.log_view.queryText().getText(0, -1).splitlines()

    def set_up(self, address):
        self.click("address")
        xdotool("type", "--delay", 10, address)
        # The slider takes the keyboard once clicked; Home is its shortest interval.
        self.click("interval")
        xdotool("key", "Home")
        if self.accessible:
            wait_until("the address in the entry",
                       lambda: self.address_entry.queryText().getText(0, -1) == address)
            wait_until("the interval label to show 0.2",
                       lambda: self.interval_label.name == "扫描间隔：0.2秒")

    def start_monitoring(self, endpoint):
        self.click("启动监控")
        wait_until("the first upload", lambda: endpoint.uploads >= 1)
        settle(endpoint)

    def choose_area(self, area):
        left, top, width, height = area
        self.click("框选截图区域")
        wait_until("the overlay", lambda: visible_windows(OVERLAY_TITLE))
        xdotool("mousemove", "--sync", left, top, "sleep", 0.2, "mousedown", 1, "sleep", 0.1,
                "mousemove", "--sync", left + width // 2, top + height // 2, "sleep", 0.1,
                "mousemove", "--sync", left + width, top + height, "sleep", 0.1, "mouseup", 1)
        wait_until("the overlay to close", lambda: not visible_windows(OVERLAY_TITLE))
        if self.accessible:
            expected = f"已更新截取范围：左{left} 上{top} 宽{width} 高{height}"
            if not self.log_lines()[-1].endswith(expected):
                raise Failure(f"no log line {expected!r}")

    def hide_to_tray(self):
        self.click("最小化托盘")
        wait_until("the window to leave the screen", lambda: not visible_windows(MAIN_TITLE))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)


def unused_address():
    """An upload address where nothing listens, as with a stopped server or a dropped link."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return f"http://127.0.0.1:{port}/upload"


def rehearse(binary, workdir, endpoint, area=None):
    """Runs every step once on a program with the accessibility bridge, which checks that each
    step does what it should, and returns where the controls are."""
    program = Program(binary, workdir)
    try:
        program.set_up(endpoint.address)
        if area:
            program.choose_area(area)
        return program.layout
    finally:
        program.stop()


def rehearse_endpoint_down(binary, workdir):
    """Checks that with nothing listening every scan tries again and fails, as the measured
    case will."""
    program = Program(binary, workdir)
    try:
        program.set_up(unused_address())
        program.click("启动监控")
        failures = lambda: sum("⚠️自动上传失败" in line for line in program.log_lines())
        wait_until("repeated failed uploads", lambda: failures() >= 3)
    finally:
        program.stop()


def settle(endpoint):
    """Waits until nothing has been uploaded for a while. Reading the run log through the
    accessibility tree instead would cost the program memory and time of its own."""
    seen = endpoint.uploads
    quiet_since = time.monotonic()
    while time.monotonic() - quiet_since < SETTLE_SECONDS:
        time.sleep(0.1)
        if endpoint.uploads != seen:
            seen = endpoint.uploads
            quiet_since = time.monotonic()


def park_pointer():
    # Still, and over the desktop's background rather than the window.
    xdotool("mousemove", "--sync", 1900, 1060)


def start_profiler(name, pid):
    """With PERF_DIR set, perf records the program while a case is measured, into
    PERF_DIR/CASE.perf; the recording's own cost lands on the figures."""
    folder = os.environ.get("PERF_DIR")
    if not folder:
        return None
    os.makedirs(folder, exist_ok=True)
    return subprocess.Popen(["perf", "record", "-q", "-g", "-o",
                             os.path.join(folder, f"{name}.perf"), "-p", str(pid)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def measure(program, endpoint, name, box, seconds):
    """CPU share of one core for the program and for the reference watching box, side by side;
    nothing may be uploaded meanwhile."""
    uploads = endpoint.uploads
    reference = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(HERE, "reference_scan.py"), str(INTERVAL),
         *[str(v) for v in box]], stdout=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_SECONDS)
        if reference.poll() is not None:
            raise Failure("the reference script ended")
        profiler = start_profiler(name, program.pid)
        start = time.monotonic()
        ours_before = cpu_seconds(program.pid)
        reference_before = cpu_seconds(reference.pid)
        time.sleep(seconds)
        wall = time.monotonic() - start
        ours = 100 * (cpu_seconds(program.pid) - ours_before) / wall
        theirs = 100 * (cpu_seconds(reference.pid) - reference_before) / wall
        rss = rss_mib(program.pid)
        if profiler:
            profiler.send_signal(signal.SIGINT)
            profiler.wait(timeout=60)
    finally:
        reference.kill()
        reference.wait()
    if endpoint.uploads != uploads:
        raise Failure(f"{name}: pictures were uploaded while measuring")
    print(f"{name} ours_cpu={ours:.2f}% reference_cpu={theirs:.2f}% "
          f"ratio={ours / theirs:.3f} rss_mib={rss:.1f}", flush=True)


def run_cases(binary, seconds):
    width, height = screen_size()
    size = f"{width}x{height}"
    whole = (0, 0, width, height)
    endpoint = Endpoint()
    with tempfile.TemporaryDirectory() as workdir:
        layout = rehearse(binary, workdir, endpoint, AREA)
        program = Program(binary, workdir, layout)
        try:
            program.set_up(endpoint.address)
            park_pointer()
            program.start_monitoring(endpoint)
            measure(program, endpoint, f"window_shown_whole_desktop_{size}", whole, seconds)
            # The window leaving the screen is a change: its upload comes before measuring.
            program.hide_to_tray()
            settle(endpoint)
            measure(program, endpoint, f"window_in_tray_whole_desktop_{size}", whole, seconds)
        finally:
            program.stop()

        # The endpoint down: every scan finds the change that never reached it and tries again.
        rehearse_endpoint_down(binary, workdir)
        program = Program(binary, workdir, layout)
        try:
            program.set_up(unused_address())
            park_pointer()
            program.click("启动监控")
            program.hide_to_tray()
            time.sleep(SETTLE_SECONDS)
            measure(program, endpoint, f"endpoint_down_in_tray_whole_desktop_{size}", whole,
                    seconds)
        finally:
            program.stop()

        program = Program(binary, workdir, layout)
        try:
            program.set_up(endpoint.address)
            program.choose_area(AREA)
            park_pointer()
            program.start_monitoring(endpoint)
            measure(program, endpoint, f"area_beside_window_{size}", AREA, seconds)
        finally:
            program.stop()
    endpoint.stop()


class FlippingBlock:
    """An unmanaged window over AREA whose colour flips between black and white; drawn with
    plain xcb through ctypes, so the soak needs nothing beyond the test desktop."""

    def __init__(self, area):
        xcb = xcb_lib.load()
        self.xcb = xcb
        self.connection = xcb.xcb_connect(None, None)
        screen = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(self.connection)).data
        root = ctypes.c_uint32.from_address(screen).value
        self.white = ctypes.c_uint32.from_address(screen + 8).value
        self.black = ctypes.c_uint32.from_address(screen + 12).value
        visual = ctypes.c_uint32.from_address(screen + 32).value
        self.window = xcb.xcb_generate_id(self.connection)
        values = (ctypes.c_uint32 * 2)(self.black, 1)  # background pixel, override-redirect
        left, top, width, height = area
        xcb.xcb_create_window(self.connection, 0, self.window, root, left, top, width, height, 0,
                              1, visual, 0x2 | 0x200, values)
        xcb.xcb_map_window(self.connection, self.window)
        xcb.xcb_flush(self.connection)
        self.is_white = False

    def flip(self):
        self.is_white = not self.is_white
        value = (ctypes.c_uint32 * 1)(self.white if self.is_white else self.black)
        self.xcb.xcb_change_window_attributes(self.connection, self.window, 0x2, value)
        self.xcb.xcb_clear_area(self.connection, 0, self.window, 0, 0, 0, 0)
        self.xcb.xcb_flush(self.connection)


def run_soak(binary, minutes, flip_seconds=4.0):
    endpoint = Endpoint()
    with tempfile.TemporaryDirectory() as workdir:
        program = Program(binary, workdir, rehearse(binary, workdir, endpoint))
        try:
            program.set_up(endpoint.address)
            park_pointer()
            program.start_monitoring(endpoint)
            block = FlippingBlock(AREA)
            start = time.monotonic()
            cpu_start = cpu_seconds(program.pid)
            next_flip = start
            for minute in range(1, minutes + 1):
                while time.monotonic() < start + 60 * minute:
                    if time.monotonic() >= next_flip:
                        block.flip()
                        next_flip += flip_seconds
                    time.sleep(0.05)
                elapsed = time.monotonic() - start
                cpu = 100 * (cpu_seconds(program.pid) - cpu_start) / elapsed
                print(f"soak minute={minute} rss_mib={rss_mib(program.pid):.1f} "
                      f"uploads={endpoint.uploads} cpu={cpu:.2f}%", flush=True)
        finally:
            program.stop()
    endpoint.stop()


def main():
    binary, mode, amount = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    try:
        if mode == "cases":
            run_cases(binary, float(amount))
        elif mode == "soak":
            run_soak(binary, int(amount))
        else:
            raise Failure(f"unknown mode {mode!r}")
    except Failure as failure:
        print(f"app_cpu.py: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
