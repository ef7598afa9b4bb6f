#!/usr/bin/python3
"""A point-to-point IPv4 link between two network namespaces with a fixed delay and a rate
limit, for bench/network_latency.py.

The link is a TUN device in each namespace and this process between them: a packet written to
one side leaves the other after it has been serialised at RATE and has waited DELAY (half the
round trip), in order, as on a long line. (The kernels this runs on may lack the netem queueing
discipline; this does its job in user space.) Runs until killed.

Usage: delay_link.py NEAR_NS FAR_NS NEAR_ADDR FAR_ADDR RTT_MS RATE_MBIT
"""
import collections
import ctypes
import fcntl
import os
import select
import struct
import subprocess
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
CLONE_NEWNET = 0x40000000
# Packets waiting to be serialised beyond this are dropped, as a router's queue would.
QUEUE_LIMIT = 1000

libc = ctypes.CDLL("libc.so.6", use_errno=True)


def enter_namespace(name):
    fd = os.open(f"/var/run/netns/{name}", os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), f"setns {name}")
    finally:
        os.close(fd)


def open_tun(namespace, device):
    """A TUN device made inside namespace; the descriptor keeps working from anywhere."""
    enter_namespace(namespace)
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", device.encode(), IFF_TUN | IFF_NO_PI))
    return fd


class Direction:
    """One way of the link: a serialising queue, then the line's delay."""

    def __init__(self, source, sink, delay, bytes_per_second):
        self.source, self.sink = source, sink
        self.delay, self.rate = delay, bytes_per_second
        self.free_at = 0.0  # when the line has sent what it already holds
        self.in_flight = collections.deque()  # (arrival time, packet), in order

    def take(self, now):
        while True:
            try:
                packet = os.read(self.source, 65536)
            except BlockingIOError:
                return
            if len(self.in_flight) >= QUEUE_LIMIT:
                continue
            self.free_at = max(self.free_at, now) + len(packet) / self.rate
            self.in_flight.append((self.free_at + self.delay, packet))

    def deliver(self, now):
        while self.in_flight and self.in_flight[0][0] <= now:
            os.write(self.sink, self.in_flight.popleft()[1])

    def next_due(self):
        return self.in_flight[0][0] if self.in_flight else None


def main():
    near_ns, far_ns, near_addr, far_addr, rtt_ms, rate_mbit = sys.argv[1:7]
    near = open_tun(near_ns, "qmlink0")
    far = open_tun(far_ns, "qmlink0")
    for ns, local, peer in ((near_ns, near_addr, far_addr), (far_ns, far_addr, near_addr)):
        subprocess.run(["ip", "-n", ns, "addr", "add", local, "peer", peer, "dev", "qmlink0"],
                       check=True)
        subprocess.run(["ip", "-n", ns, "link", "set", "qmlink0", "up"], check=True)
        subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
    delay = float(rtt_ms) / 2000
    rate = float(rate_mbit) * 1e6 / 8
    ways = [Direction(near, far, delay, rate), Direction(far, near, delay, rate)]
    print("ready", flush=True)
    while True:
        now = time.monotonic()
        dues = [d for d in (w.next_due() for w in ways) if d is not None]
        timeout = max(0.0, min(dues) - now) if dues else None
        readable, _, _ = select.select([near, far], [], [], timeout)
        now = time.monotonic()
        for way in ways:
            if way.source in readable:
                way.take(now)
            way.deliver(now)


if __name__ == "__main__":
    main()
