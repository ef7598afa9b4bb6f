#!/usr/bin/python3
"""A large audience on one receiver: N viewers hold the event stream (from many loopback source
addresses, then all from one), and the figures that matter are printed:

  - the receiver's CPU and RSS while nothing happens;
  - after one upload, when each viewer heard of it (p50, p99, p100, from the upload's start)
    and whether every viewer that then fetches the picture gets it;
  - the presenter's upload time (median, max) while the audience is told of each picture.

usage: bench/receiver_viewers.py [RECEIVER] [--viewers N] [--idle SECONDS]
(default build/bench/receiver/quillmere-receiver; build it with
 cmake --preset bench && cmake --build --preset bench --target quillmere-receiver)

The viewers live in this one process on one epoll loop; the uploads come from a separate
process so that their timing is not the viewers' Python time. Times a viewer "heard" include
this loop's own delay in reading 10 000 sockets, so they are upper bounds.
"""
import argparse
import multiprocessing
import os
import re
import resource
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proc_stats import cpu_seconds, rss_mib  # noqa: E402
from receiver_load import plain_webp, upload  # noqa: E402

STORED_BEFORE = 200
UPLOADS_MEANWHILE = 20
UPLOAD_INTERVAL = 0.2
FETCH_AT_ONCE = 500
EVENTS_REQUEST = b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"


def slide_webp():
    """A real slide as the program uploads it: 1270 x 760 WebP at quality 80."""
    from PIL import Image
    import io
    here = os.path.dirname(os.path.abspath(__file__))
    slide = Image.open(os.path.join(here, "slide_1920x1080.png")).convert("RGB")
    out = io.BytesIO()
    slide.resize((1270, 760), Image.LANCZOS).save(out, "WEBP", quality=80)
    return out.getvalue()


def start_receiver(path, data_dir):
    process = subprocess.Popen([path, "--listen", "127.0.0.1:0", "--data", data_dir],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", process.stdout.readline())
        if found:
            # The rest of its output (a line per upload) is drained so it never blocks.
            subprocess.Popen(["cat"], stdin=process.stdout, stdout=subprocess.DEVNULL)
            return process, int(found.group(1))
    process.kill()
    sys.exit("the receiver did not start")


def uploads_meanwhile(port, pictures, results):
    """In its own process: uploads at the presenter's pace; each (start, seconds, name)."""
    for i, picture in enumerate(pictures):
        begun = time.monotonic()
        took, name = upload(port, picture)
        results.put((begun, took, name))
        time.sleep(max(0.0, UPLOAD_INTERVAL - (time.monotonic() - begun)))
    results.put(None)


def source_address(i, many):
    # 127.0.0.0/8 is all loopback: 1000 addresses of ten viewers each, like many small rooms.
    return f"127.1.{(i // 10) // 250}.{(i // 10) % 250 + 1}" if many else "127.0.0.1"


def socket_from(address):
    """A TCP socket bound to the source address, its port left to connect(): a bind to port 0
    searches for a port no other socket holds, which with 10 000 viewers on one address takes
    milliseconds each, and the fetching crowd would then wait over a second to send its
    requests."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_BIND_ADDRESS_NO_PORT, 1)
    s.bind((address, 0))
    return s


class Viewers:
    def __init__(self, port, count, many):
        self.port = port
        self.epoll = select.epoll()
        self.sockets = {}
        self.buffers = {}
        self.heard = {}  # fd -> {name: monotonic time}
        self.closed = 0
        self.many = many
        self.count = count

    def open_all(self):
        begun = time.monotonic()
        for start in range(0, self.count, 500):
            batch = []
            for i in range(start, min(self.count, start + 500)):
                s = socket_from(source_address(i, self.many))
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
                s.connect(("127.0.0.1", self.port))
                s.sendall(EVENTS_REQUEST)
                s.setblocking(False)
                self.sockets[s.fileno()] = s
                self.buffers[s.fileno()] = b""
                self.heard[s.fileno()] = {}
                self.epoll.register(s.fileno(), select.EPOLLIN)
                batch.append(s.fileno())
            deadline = time.monotonic() + 30
            while any(b"retry:" not in self.buffers[fd] for fd in batch):
                if time.monotonic() > deadline:
                    sys.exit("viewers were not answered within 30 s")
                self.poll(0.1)
        return time.monotonic() - begun

    def poll(self, timeout):
        for fd, _ in self.epoll.poll(timeout):
            s = self.sockets.get(fd)
            if s is None:
                continue
            try:
                data = s.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                self.epoll.unregister(fd)
                del self.sockets[fd]
                self.closed += 1
                continue
            now = time.monotonic()
            text = self.buffers[fd] + data
            for name in re.findall(rb'"name":"([0-9-]+\.webp)"', data):
                self.heard[fd].setdefault(name.decode(), now)
            # Only the tail is kept: enough for the head's "retry:" and a split name.
            self.buffers[fd] = text[-256:] if b"retry:" in text else text

    def wait_heard(self, name, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if all(name in heard for heard in self.heard.values()):
                break
            self.poll(0.05)
        return [heard.get(name) for heard in self.heard.values()]

    def close(self):
        for s in self.sockets.values():
            s.close()
        self.epoll.close()


def fetch_all(port, name, count, many, size):
    """Every viewer fetches the picture, FETCH_AT_ONCE at a time; how many got it whole."""
    request = (f"GET /shots/{name} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
               ).encode()
    epoll = select.epoll()
    pending = list(range(count))
    open_ = {}
    whole = failed = 0
    while pending or open_:
        while pending and len(open_) < FETCH_AT_ONCE:
            i = pending.pop()
            s = socket_from(source_address(i, many))
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            open_[s.fileno()] = [s, b"", False, time.monotonic()]
            epoll.register(s.fileno(), select.EPOLLOUT | select.EPOLLIN)
        for fd, events in epoll.poll(1.0):
            entry = open_[fd]
            s = entry[0]
            if events & select.EPOLLOUT and not entry[2]:
                try:
                    s.send(request)
                    entry[2] = True
                    epoll.modify(fd, select.EPOLLIN)
                except OSError:
                    pass
                continue
            try:
                data = s.recv(262144)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if data:
                entry[1] += data
                continue
            reply = entry[1]
            ok = reply.startswith(b"HTTP/1.1 200") and len(reply.split(b"\r\n\r\n", 1)[-1]) == size
            whole += ok
            failed += not ok
            epoll.unregister(fd)
            s.close()
            del open_[fd]
        now = time.monotonic()
        for fd in [fd for fd, entry in open_.items() if now - entry[3] > 30]:
            open_[fd][0].close()
            epoll.unregister(fd)
            del open_[fd]
            failed += 1
    epoll.close()
    return whole, failed


def ms(values):
    return [v * 1000 for v in values]


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(round(p / 100 * (len(sorted_values) - 1))))]


def scenario(path, count, many, idle_seconds):
    where = "1000 source addresses" if many else "one source address"
    print(f"--- {count} viewers from {where}")
    with tempfile.TemporaryDirectory() as data_dir:
        process, port = start_receiver(path, data_dir)
        try:
            for i in range(STORED_BEFORE):
                upload(port, plain_webp(1270, 760, (i % 200, 90, 160, 255)))
            viewers = Viewers(port, count, many)
            took = viewers.open_all()
            print(f"connected in {took:.1f} s; picture {len(slide_webp())} bytes; receiver RSS {rss_mib(process.pid):.1f} MiB")

            viewers.poll(1.0)
            cpu_before = cpu_seconds(process.pid)
            idle_end = time.monotonic() + idle_seconds
            while time.monotonic() < idle_end:
                viewers.poll(idle_end - time.monotonic())
            idle_cpu = (cpu_seconds(process.pid) - cpu_before) / idle_seconds * 100
            print(f"idle for {idle_seconds:.0f} s: receiver CPU {idle_cpu:.2f} % of a core, "
                  f"RSS {rss_mib(process.pid):.1f} MiB, viewers still connected "
                  f"{len(viewers.sockets)}")

            picture = slide_webp()
            begun = time.monotonic()
            upload_took, name = upload(port, picture)
            times = viewers.wait_heard(name, 10)
            heard = sorted(t - begun for t in times if t is not None)
            missing = sum(t is None for t in times)
            if heard:
                print(f"one upload ({upload_took * 1000:.1f} ms): heard by {len(heard)}/{count} "
                      f"in p50 {percentile(heard, 50) * 1000:.0f} ms, p99 "
                      f"{percentile(heard, 99) * 1000:.0f} ms, p100 {heard[-1] * 1000:.0f} ms"
                      f"{f'; {missing} never heard' if missing else ''}")
            # The presenter goes on uploading while the whole audience fetches.
            results = multiprocessing.Queue()
            uploader = multiprocessing.Process(
                target=uploads_meanwhile, args=(port, [picture] * 5, results))
            fetch_begun = time.monotonic()
            uploader.start()
            whole, failed = fetch_all(port, name, count, many, len(picture))
            fetch_took = time.monotonic() - fetch_begun
            uploader.join()
            during = sorted(ms(item[1] for item in iter(results.get, None)))
            print(f"every viewer fetches it ({FETCH_AT_ONCE} at a time): {whole} whole, "
                  f"{failed} failed, in {fetch_took:.1f} s; {len(during)} uploads meanwhile: "
                  f"median {statistics.median(during):.1f} ms, max {during[-1]:.1f} ms")

            results = multiprocessing.Queue()
            pictures = [picture] * UPLOADS_MEANWHILE
            uploader = multiprocessing.Process(target=uploads_meanwhile,
                                               args=(port, pictures, results))
            cpu_before = cpu_seconds(process.pid)
            phase_begun = time.monotonic()
            uploader.start()
            done = []
            while True:
                viewers.poll(0.02)
                try:
                    item = results.get_nowait()
                except Exception:
                    continue
                if item is None:
                    break
                done.append(item)
            uploader.join()
            last = done[-1][2]
            times = viewers.wait_heard(last, 10)
            phase = time.monotonic() - phase_begun
            phase_cpu = (cpu_seconds(process.pid) - cpu_before) / phase * 100
            took = sorted(ms(t for _, t, _ in done))
            all_heard = sum(all(n in h for _, _, n in done) for h in viewers.heard.values())
            print(f"{len(done)} uploads every {UPLOAD_INTERVAL} s while the audience is told of "
                  f"each: median {statistics.median(took):.1f} ms, max {took[-1]:.1f} ms; "
                  f"{all_heard}/{count} viewers heard all {len(done)}; receiver CPU "
                  f"{phase_cpu:.1f} % of a core")
            viewers.close()
        finally:
            process.send_signal(signal.SIGINT)
            process.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("receiver", nargs="?",
                        default="build/bench/receiver/quillmere-receiver")
    parser.add_argument("--viewers", type=int, default=10000)
    parser.add_argument("--idle", type=float, default=10.0)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < args.viewers + FETCH_AT_ONCE + 100:
        sys.exit(f"the open-file limit ({hard}) is too low for {args.viewers} viewers")
    scenario(args.receiver, args.viewers, True, args.idle)
    scenario(args.receiver, args.viewers, False, args.idle)


if __name__ == "__main__":
    main()
