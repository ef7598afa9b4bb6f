#!/usr/bin/env python3
"""The receiver against the room's attacks, each from many loopback addresses; prints one line
per attack with what was measured. Needs an open-file hard limit of 20000 or more.

usage: bench/receiver_attacks.py [path/to/quillmere-receiver]
(default: build/bench/receiver/quillmere-receiver; build it with
 cmake --preset bench && cmake --build --preset bench --target quillmere-receiver)
"""
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from receiver_load import peak_rss_kib, plain_webp

MiB = 1 << 20


def room(i):
    return f"127.0.{1 + i // 250}.{1 + i % 250}"


def connect(port, source="127.0.0.1", timeout=10):
    connection = socket.socket()
    connection.settimeout(timeout)
    connection.bind((source, 0))
    connection.connect(("127.0.0.1", port))
    return connection


def start(path, data_dir, *extra):
    process = subprocess.Popen([path, "--listen", "127.0.0.1:0", "--data", data_dir, *extra],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", process.stdout.readline())
        if found:
            # The log goes on: read it away so that the receiver never blocks on it.
            threading.Thread(target=process.stdout.read, daemon=True).start()
            return process, int(found.group(1))
    process.kill()
    sys.exit("the receiver did not start")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def multipart(picture):
    return (b"--b0undary\r\nContent-Disposition: form-data; name=\"data\"; "
            b"filename=\"s.webp\"\r\nContent-Type: image/webp\r\n\r\n" + picture +
            b"\r\n--b0undary--\r\n")


def upload_request(picture, query="", headers=b""):
    body = multipart(picture)
    return (f"POST /upload{query} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            "Content-Type: multipart/form-data; boundary=b0undary\r\n"
            f"Content-Length: {len(body)}\r\n").encode() + headers + b"\r\n" + body


def exchange(port, request, source="127.0.0.1"):
    """Sends the request and reads until the receiver closes; the whole reply."""
    with connect(port, source) as connection:
        connection.sendall(request)
        reply = b""
        try:
            while chunk := connection.recv(65536):
                reply += chunk
        except OSError:
            pass
    return reply


def status(reply):
    return reply.split(b"\r\n", 1)[0].decode(errors="replace")


def huge_announced_length(port, pid):
    reply = exchange(port, b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000000\r\n\r\nx")
    alive = status(exchange(port, b"GET /shots.json HTTP/1.1\r\nHost: x\r\n\r\n"))
    print(f"GET announcing 100 GB: '{status(reply)}'; then /shots.json: '{alive}'")
    before = rss_kib(pid)
    sent = 0
    with connect(port) as connection:
        connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3221225472\r\n\r\n")
        block = b"x" * MiB
        try:
            while sent < 512 * MiB:
                sent += connection.send(block)
        except OSError:
            pass
    print(f"GET announcing 3 GiB, streaming up to 512 MiB: {sent / MiB:.0f} MiB taken, "
          f"RSS {before / 1024:.0f} -> {rss_kib(pid) / 1024:.0f} MiB")


def slow_bodies(port, query):
    """8192 GETs from 40 addresses announcing 60000 bytes and sending one; then 5 uploads."""
    attackers = []
    lock = threading.Lock()

    def open_some(first):
        mine = []
        for i in range(first, 8192, 16):
            connection = connect(port, room(i % 40))
            connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\nx")
            mine.append(connection)
        with lock:
            attackers.extend(mine)

    openers = [threading.Thread(target=open_some, args=(t,)) for t in range(16)]
    for opener in openers:
        opener.start()
    for opener in openers:
        opener.join()
    time.sleep(1)
    times, answers = [], []
    for seed in range(5):
        begun = time.monotonic()
        answers.append(status(exchange(port, upload_request(plain_webp(64, 48 + seed), query))))
        times.append(time.monotonic() - begun)
    viewer = status(exchange(port, b"GET /shots.json HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.9.1"))
    for connection in attackers:
        connection.close()
    ok = sum(answer.startswith("HTTP/1.1 200") for answer in answers)
    print(f"8192 slow bodies from 40 addresses ({'token' if query else 'no token'}): "
          f"{ok}/5 uploads stored, slowest {max(times) * 1000:.0f} ms; a viewer meanwhile: "
          f"'{viewer}'")


def held_uploads(port, pid):
    """300 uploads announcing 8 MiB that send all of it but the last byte."""
    before = rss_kib(pid)
    head = (b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
            b"boundary=b0undary\r\nContent-Length: 8388608\r\n\r\n")
    uploads = []
    for i in range(300):
        connection = connect(port, room(i % 30))
        connection.sendall(head)
        uploads.append(connection)
    time.sleep(0.5)
    body = b"x" * (8 * MiB - 1)
    held = turned_away = 0
    for connection in uploads:
        connection.setblocking(False)
        try:
            turned_away += connection.recv(64).startswith(b"HTTP/1.1 503")
            continue
        except BlockingIOError:
            pass
        connection.setblocking(True)
        connection.sendall(body)
        held += 1
    time.sleep(0.5)
    print(f"300 uploads of 8 MiB held open: {held} read, {turned_away} answered 503; "
          f"RSS {before / 1024:.0f} -> {rss_kib(pid) / 1024:.0f} MiB, "
          f"peak {peak_rss_kib(pid) / 1024:.0f} MiB")
    for connection in uploads:
        connection.close()


def token_guesses(port):
    counts = {}
    deadline = time.monotonic() + 5
    guesses = 0
    while time.monotonic() < deadline:
        answer = status(exchange(port, upload_request(plain_webp(8, 8), f"?token=g{guesses}"),
                                 "127.0.5.1"))[:12]
        counts[answer] = counts.get(answer, 0) + 1
        guesses += 1
    good = status(exchange(port, upload_request(plain_webp(8, 8), "?token=right")))
    print(f"token guesses from one address for 5 s: {counts}; the right token elsewhere: "
          f"'{good}'")


def event_streams(port):
    def streams(address, count):
        opened, answered = [], 0
        for _ in range(count):
            connection = connect(port, address, timeout=2)
            connection.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
            opened.append(connection)
        for connection in opened:
            try:
                answered += connection.recv(256).startswith(b"HTTP/1.1 200")
            except OSError:
                pass
        return opened, answered

    hall, hall_ok = streams("127.0.7.1", 500)
    greedy, greedy_ok = streams("127.0.7.2", 6000)
    print(f"/events: 500 viewers behind one address: {hall_ok} streams; one address asking "
          f"6000: {greedy_ok} streams")
    for connection in hall + greedy:
        connection.close()


def store_and_pictures(port, data_dir):
    picture = plain_webp(1270, 760)
    appended = status(exchange(port, upload_request(picture + b"<html>" + b"x" * 100_000)))
    other_site = status(exchange(port, upload_request(picture, "",
                                                      b"Origin: https://evil.example\r\n")))
    forged = exchange(port, upload_request(picture).replace(b"Host: 127.0.0.1",
                                                            b"Host: evil.example"))
    for _ in range(60):
        exchange(port, upload_request(picture))
    files = [name for name in os.listdir(data_dir) if name.endswith(".webp")]
    print(f"WebP + 100 KB of HTML: '{appended}'; a no-cors post from another site: "
          f"'{other_site}'; Host echoed: {b'evil.example' in forged}; "
          f"61 uploads with --keep 50: {len(files)} files kept")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "build/bench/receiver/quillmere-receiver"
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    runs = [
        ((), lambda port, pid, _: huge_announced_length(port, pid)),
        (("--token", "right"), lambda port, pid, _: slow_bodies(port, "?token=right")),
        ((), lambda port, pid, _: slow_bodies(port, "")),
        ((), lambda port, pid, _: held_uploads(port, pid)),
        (("--token", "right"), lambda port, pid, _: token_guesses(port)),
        ((), lambda port, pid, _: event_streams(port)),
        (("--keep", "50"), lambda port, pid, data_dir: store_and_pictures(port, data_dir)),
    ]
    for extra, attack in runs:
        with tempfile.TemporaryDirectory() as data_dir:
            process, port = start(path, data_dir, *extra)
            try:
                attack(port, process.pid, data_dir)
            finally:
                process.send_signal(signal.SIGINT)
                process.wait(timeout=15)


if __name__ == "__main__":
    main()
