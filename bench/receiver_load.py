#!/usr/bin/env python3
"""The receiver under hostile load: its peak memory while a client streams a 1 GiB chunked
body, and the latency of normal uploads while 200 idle and 10 dripping connections are open.

usage: bench/receiver_load.py [path/to/quillmere-receiver]
(default: build/bench/receiver/quillmere-receiver; build it with
 cmake --preset bench && cmake --build --preset bench --target quillmere-receiver)
"""
import os
import re
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

GiB = 1 << 30
MAX_BYTES = 96406


def plain_webp(width, height, rgba=(40, 90, 160, 255)):
    """A lossless WebP of one colour: every prefix code has a single symbol, so the pixels
    take no bits and the file is a few dozen bytes whatever its size."""
    bits, count = 0, 0

    def put(value, n):
        nonlocal bits, count
        bits |= value << count
        count += n

    put(0x2F, 8)
    put(width - 1, 14)
    put(height - 1, 14)
    put(0, 1)  # alpha hint
    put(0, 3)  # version
    put(0, 1)  # no transform
    put(0, 1)  # no colour cache
    put(0, 1)  # no meta prefix codes
    green, red, blue, alpha = rgba[1], rgba[0], rgba[2], rgba[3]
    for symbol in (green, red, blue, alpha, 0):
        put(1, 1)  # simple code
        put(0, 1)  # one symbol
        put(1, 1)  # eight bits
        put(symbol, 8)
    data = bits.to_bytes((count + 7) // 8, "little")
    if len(data) % 2:
        data += b"\0"
    chunk = b"VP8L" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def start_receiver(path, data_dir):
    process = subprocess.Popen(
        [path, "--listen", "127.0.0.1:0", "--data", data_dir, "--max-bytes", str(MAX_BYTES)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
        if found:
            return process, int(found.group(1))
    process.kill()
    sys.exit("the receiver did not start")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def chunked_gib(port):
    """Streams up to 1 GiB as a chunked upload until the receiver answers; returns the bytes
    sent and the status line."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=30)
    connection.sendall(b"POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       b"Content-Type: multipart/form-data; boundary=b\r\n"
                       b"Transfer-Encoding: chunked\r\n\r\n")
    chunk = b"10000\r\n" + b"x" * 0x10000 + b"\r\n"
    sent = 0
    connection.setblocking(False)
    while sent < GiB:
        readable, writable, _ = select.select([connection], [connection], [], 30)
        if readable:
            break
        if writable:
            try:
                sent += connection.send(chunk)
            except (BrokenPipeError, ConnectionResetError):
                break
    connection.setblocking(True)
    try:
        reply = connection.recv(4096).split(b"\r\n", 1)[0].decode()
    except OSError:
        reply = "(reset)"
    connection.close()
    return sent, reply


def upload(port, picture, host="127.0.0.1"):
    """Posts one picture and reads the whole answer; how long it took and the stored name."""
    body = (b"--b0undary\r\nContent-Disposition: form-data; name=\"data\"; "
            b"filename=\"screen.webp\"\r\nContent-Type: image/webp\r\n\r\n" + picture +
            b"\r\n--b0undary--\r\n")
    head = ("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            "Content-Type: multipart/form-data; boundary=b0undary\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    begun = time.monotonic()
    with socket.create_connection((host, port), timeout=20) as connection:
        connection.sendall(head + body)
        reply = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            reply += chunk
    took = time.monotonic() - begun
    if not reply.startswith(b"HTTP/1.1 200"):
        raise RuntimeError("upload failed: " + reply[:200].decode(errors="replace"))
    name = re.search(rb"/shots/([0-9-]+\.webp)", reply).group(1).decode()
    return took, name


def latencies(port, picture, count):
    return [upload(port, picture)[0] for _ in range(count)]


def describe(times):
    ms = sorted(t * 1000 for t in times)
    return f"median {statistics.median(ms):.2f} ms, max {ms[-1]:.2f} ms over {len(ms)}"


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "build/bench/receiver/quillmere-receiver"
    picture = plain_webp(1270, 760)
    with tempfile.TemporaryDirectory() as data_dir:
        process, port = start_receiver(path, data_dir)
        try:
            before = peak_rss_kib(process.pid)
            sent, reply = chunked_gib(port)
            after = peak_rss_kib(process.pid)
            print(f"1 GiB chunked body, --max-bytes {MAX_BYTES}: answered '{reply}' after "
                  f"{sent / 2**20:.1f} MiB sent; peak RSS {before / 1024:.1f} MiB before, "
                  f"{after / 1024:.1f} MiB after")

            quiet = latencies(port, picture, 20)
            idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
            dripping = [socket.create_connection(("127.0.0.1", port)) for _ in range(10)]
            stop = threading.Event()

            def drip():
                head = b"POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                for i in range(len(head)):
                    for connection in dripping:
                        try:
                            connection.send(head[i:i + 1])
                        except OSError:
                            pass
                    if stop.wait(1):
                        return

            dripper = threading.Thread(target=drip)
            dripper.start()
            time.sleep(1)
            loaded = latencies(port, picture, 20)
            stop.set()
            dripper.join()
            for connection in idle + dripping:
                connection.close()
            print(f"upload latency, no other connections: {describe(quiet)}")
            print(f"upload latency, 200 idle + 10 dripping connections open: {describe(loaded)}")
        finally:
            process.send_signal(signal.SIGINT)
            process.wait(timeout=15)


if __name__ == "__main__":
    main()
