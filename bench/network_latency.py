#!/usr/bin/python3
"""Slide change on the screen to the endpoint having the whole upload, over a simulated long
line: bench/network_latency.sh runs this inside scripts/with_desktop.sh, as root.

Two network namespaces joined by delay_link.py (RTT as given, 20 Mbit/s each way). In the far
one, quillmere-receiver stores the uploads behind nginx, which terminates TLS with a
certificate made for the run and logs, per request, its connection's number and when it had
the whole body. In the near one runs each subject in turn, trusting that certificate as its
system's: the old and the new build of the program (window shown, whole desktop watched,
0.2 s) and network_reference.py. A full-screen window shows one of two slides and flips to the
other CHANGES times, a little over a second apart at varying phases of the scans.

  network_latency.py RECEIVER CHANGES RTT_MS[,RTT_MS...] NAME=PROGRAM... [python]

One line per subject and round trip:
  rtt_ms=R subject=S median_s=X max_s=Y uploads=U connections=C body_bytes=B
"""
import ctypes
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import app_cpu  # noqa: E402  the program driver and its helpers
import xcb_lib  # noqa: E402

NEAR_ADDR, FAR_ADDR = "10.241.0.1", "10.241.0.2"
RATE_MBIT = 20
INTERVAL = 0.2
RECEIVER_PORT = 8765  # inside the far namespace, where nothing else listens
CHANGE_TIMEOUT = 15.0


class Failure(Exception):
    pass


def run(*args, **kwargs):
    return subprocess.run([str(a) for a in args], check=True, **kwargs)


def make_certificate(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-days", "1", "-subj", f"/CN={FAR_ADDR}", "-addext",
        f"subjectAltName=IP:{FAR_ADDR}", "-keyout", key, "-out", cert,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


class SlideWindow:
    """A full-screen override-redirect window showing one of two slides, drawn with plain xcb
    through ctypes from two pixmaps made once; a flip swaps the background and waits for the
    X server to have done it."""

    def __init__(self, pictures):
        xcb = xcb_lib.load()
        self.xcb = xcb
        self.libc = ctypes.CDLL("libc.so.6")
        self.libc.free.argtypes = [ctypes.c_void_p]
        self.connection = xcb.xcb_connect(None, None)
        screen = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(self.connection)).data
        root = ctypes.c_uint32.from_address(screen).value
        visual = ctypes.c_uint32.from_address(screen + 32).value
        width, height = pictures[0].size
        gc = xcb.xcb_generate_id(self.connection)
        xcb.xcb_create_gc(self.connection, gc, root, 0, None)
        self.pixmaps = []
        for picture in pictures:
            pixmap = xcb.xcb_generate_id(self.connection)
            xcb.xcb_create_pixmap(self.connection, 24, pixmap, root, width, height)
            data = picture.convert("RGB").tobytes("raw", "BGRX")
            rows = 32  # a request stays below the core protocol's size limit
            for top in range(0, height, rows):
                part = data[top * width * 4:(top + rows) * width * 4]
                xcb.xcb_put_image(self.connection, 2, pixmap, gc, width, len(part) // (width * 4),
                                  0, top, 0, 24, len(part), part)
            self.pixmaps.append(pixmap)
        self.window = xcb.xcb_generate_id(self.connection)
        values = (ctypes.c_uint32 * 2)(self.pixmaps[0], 1)  # background pixmap, override-redirect
        xcb.xcb_create_window(self.connection, 0, self.window, root, 0, 0, width, height, 0, 1,
                              visual, 0x1 | 0x200, values)
        self.shown = 0
        self.sync()

    def show(self):
        """Puts the slides over everything that is on the screen now."""
        self.xcb.xcb_map_window(self.connection, self.window)
        self.sync()

    def hide(self):
        self.xcb.xcb_unmap_window(self.connection, self.window)
        self.sync()

    def sync(self):
        self.xcb.xcb_flush(self.connection)
        cookie = self.xcb.xcb_get_input_focus(self.connection)
        self.libc.free(self.xcb.xcb_get_input_focus_reply(self.connection, cookie, None))

    def flip(self):
        """Shows the other slide; returns the wall-clock time it was on the screen."""
        self.shown = 1 - self.shown
        value = (ctypes.c_uint32 * 1)(self.pixmaps[self.shown])
        self.xcb.xcb_change_window_attributes(self.connection, self.window, 0x1, value)
        self.xcb.xcb_clear_area(self.connection, 0, self.window, 0, 0, 0, 0)
        self.sync()
        return time.time()


class FarEnd:
    """The namespaces, the delayed link, and the receiver behind nginx in the far namespace."""

    def __init__(self, folder, receiver, rtt_ms, key, cert):
        tag = f"{os.getpid()}{rtt_ms}"
        self.near, self.far = f"qmnear{tag}", f"qmfar{tag}"
        self.processes = []
        self.folder = os.path.join(folder, f"rtt{rtt_ms}")
        os.makedirs(self.folder)
        run("ip", "netns", "add", self.near)
        run("ip", "netns", "add", self.far)
        try:
            link = self.start([sys.executable, os.path.join(HERE, "delay_link.py"), self.near,
                               self.far, NEAR_ADDR, FAR_ADDR, rtt_ms, RATE_MBIT],
                              stdout=subprocess.PIPE, text=True)
            if link.stdout.readline().strip() != "ready":
                raise Failure("the delayed link did not come up")
            self.start(["ip", "netns", "exec", self.far, receiver, "--listen",
                        f"127.0.0.1:{RECEIVER_PORT}", "--data",
                        os.path.join(self.folder, "shots")], stdout=subprocess.DEVNULL)
            self.log = os.path.join(self.folder, "access.log")
            config = os.path.join(self.folder, "nginx.conf")
            with open(config, "w") as out:
                out.write(NGINX_CONFIG.format(folder=self.folder, log=self.log, key=key,
                                              cert=cert, far=FAR_ADDR, port=RECEIVER_PORT))
            self.start(["ip", "netns", "exec", self.far, "nginx", "-p", self.folder, "-c",
                        config, "-g", "daemon off;"], stderr=subprocess.DEVNULL)
            app_cpu.wait_until("nginx", lambda: os.path.exists(self.log))
        except BaseException:
            self.stop()
            raise

    def start(self, command, **kwargs):
        process = subprocess.Popen([str(c) for c in command], **kwargs)
        self.processes.append(process)
        return process

    def requests(self):
        """(connection number, when the body was whole, body bytes) per request so far."""
        seen = []
        with open(self.log) as log:
            for line in log:
                connection, logged, upstream, length, status = line.split()
                if status != "200":
                    raise Failure(f"the endpoint answered {status}")
                seen.append((int(connection), float(logged) - float(upstream), int(length)))
        return seen

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for namespace in (self.near, self.far):
            subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)


NGINX_CONFIG = """
user root;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{}}
http {{
  log_format timing '$connection $msec $upstream_response_time $request_length $status';
  access_log {log} timing;
  client_body_temp_path {folder}/body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  client_max_body_size 16m;
  client_body_buffer_size 16m;
  server {{
    listen {far}:443 ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    location / {{ proxy_pass http://127.0.0.1:{port}; }}
  }}
}}
"""


def trusting(near, cert):
    """Words that run a program in the near namespace with cert as its system's only trusted
    certificate, in a mount namespace of its own."""
    return ["ip", "netns", "exec", near, "sh", "-c",
            'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"', cert]


def measure(far, slides, changes, start_subject, stop_subject):
    """Latencies of changes slide flips, and the connections and bytes they took."""
    before = len(far.requests())
    start_subject()
    slides.show()
    try:
        app_cpu.wait_until("the first upload", lambda: len(far.requests()) > before, timeout=60)
        time.sleep(2.0)
        first = len(far.requests())
        rng = random.Random(24)
        latencies = []
        for _ in range(changes):
            count = len(far.requests())
            shown = slides.flip()
            app_cpu.wait_until("the upload of a change", lambda: len(far.requests()) > count,
                               timeout=CHANGE_TIMEOUT, interval=0.01)
            latencies.append(far.requests()[count][1] - shown)
            time.sleep(0.5 + rng.random() * INTERVAL)
        seen = far.requests()[before:]
        if len(far.requests()) - first != changes:
            raise Failure(f"{len(far.requests()) - first} uploads for {changes} changes")
    finally:
        slides.hide()
        stop_subject()
    return latencies, len({r[0] for r in seen}), len(seen), seen[-1][2]


def main():
    receiver, changes, rtts = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(",")
    subjects = sys.argv[4:]
    from PIL import Image, ImageOps
    with tempfile.TemporaryDirectory() as folder:
        key, cert = make_certificate(folder)
        address = f"https://{FAR_ADDR}/upload"
        programs = [s.split("=", 1)[1] for s in subjects if "=" in s]
        layout = None
        if programs:
            rehearsal = os.path.join(folder, "rehearsal")
            os.makedirs(rehearsal)
            layout = app_cpu.rehearse(programs[0], rehearsal, type("E", (), {"address": address}))
        slide = Image.open(os.path.join(HERE, "slide_1920x1080.png"))
        slides = SlideWindow([slide, ImageOps.mirror(slide)])
        for rtt in rtts:
            far = FarEnd(folder, receiver, rtt, key, cert)
            try:
                for subject in subjects:
                    if subject == "python":
                        holder = {}

                        def start():
                            holder["p"] = subprocess.Popen(
                                ["ip", "netns", "exec", far.near, "/usr/bin/python3",
                                 os.path.join(HERE, "network_reference.py"), address, cert,
                                 str(INTERVAL)])

                        def stop():
                            holder["p"].kill()
                            holder["p"].wait()
                    else:
                        name, program = subject.split("=", 1)
                        holder = {}
                        workdir = os.path.join(folder, f"work_{name}_{rtt}")
                        os.makedirs(workdir)

                        def start(program=program, workdir=workdir):
                            p = app_cpu.Program(program, workdir, layout,
                                                trusting(far.near, cert))
                            holder["p"] = p
                            p.set_up(address)
                            p.click("启动监控")
                            # Out of the way of the slides, as during a talk.
                            p.hide_to_tray()

                        def stop():
                            holder["p"].stop()
                    name = subject.split("=", 1)[0]
                    latencies, connections, uploads, size = measure(far, slides, changes,
                                                                   start, stop)
                    print(f"rtt_ms={rtt} subject={name} "
                          f"median_s={statistics.median(latencies):.3f} "
                          f"max_s={max(latencies):.3f} uploads={uploads} "
                          f"connections={connections} body_bytes={size}", flush=True)
            finally:
                far.stop()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, app_cpu.Failure) as failure:
        print(f"network_latency.py: {failure}", file=sys.stderr)
        sys.exit(1)
