#!/usr/bin/python3
"""What a viewer waits for: the real program at its shortest interval (0.2 s) uploads to the
real receiver, and the audience page in Chromium shows each picture. A block of the screen
changes CHANGES times; for each change, when the receiver stored the picture and when the page
drew it, counted from the change.

Run inside scripts/with_desktop.sh with Debian's /usr/bin/python3 (bench/audience_latency.sh
does it all):  audience_latency.py PROGRAM RECEIVER NODE_PATH [CHANGES]
"""
import os
import queue
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_cpu import AREA, INTERVAL, FlippingBlock, Program, park_pointer, rehearse, wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Long enough for a picture to reach the page before the next change.
PAUSE = 2.0


class Receiver:
    """The real receiver; `uploads` counts what it stored, as the program's driver expects."""

    def __init__(self, path, data_dir):
        self.data_dir = data_dir
        self.process = subprocess.Popen([path, "--listen", "127.0.0.1:0", "--data", data_dir],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        found = None
        while not found:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the receiver did not start")
            found = re.search(r"listening on (http://127\.0\.0\.1:\d+)", line)
        self.base = found.group(1)
        self.address = self.base + "/upload"
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stored(self):
        """Name -> when the file was written (wall clock, seconds)."""
        names = {}
        for entry in os.scandir(self.data_dir):
            if entry.name.endswith(".webp") and not entry.name.startswith("."):
                names[entry.name] = entry.stat().st_mtime
        return names

    @property
    def uploads(self):
        return len(self.stored())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=15)


def describe(seconds):
    ms = sorted(s * 1000 for s in seconds)
    return f"median {statistics.median(ms):.0f} ms, max {ms[-1]:.0f} ms"


def main():
    program_path, receiver_path, node_path = sys.argv[1:4]
    changes = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    with tempfile.TemporaryDirectory() as scratch:
        receiver = Receiver(receiver_path, os.path.join(scratch, "shots"))
        watcher = subprocess.Popen(
            ["node", os.path.join(HERE, "audience_latency.cjs"), receiver.base + "/",
             shutil.which("chromium"), os.path.join(scratch, "profile")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, NODE_PATH=node_path))
        shown = queue.Queue()

        def read_watcher():
            for line in watcher.stdout:
                shown.put(line.split())

        threading.Thread(target=read_watcher, daemon=True).start()
        if shown.get(timeout=60) != ["ready"]:
            raise RuntimeError("the page did not open")
        workdir = os.path.join(scratch, "program")
        os.makedirs(workdir)
        program = Program(program_path, workdir, rehearse(program_path, workdir, receiver))
        stored_after, shown_after = [], []
        try:
            program.set_up(receiver.address)
            park_pointer()
            block = FlippingBlock(AREA)
            program.start_monitoring(receiver)
            while not shown.empty():
                shown.get()
            for _ in range(changes):
                before = receiver.stored()
                changed_at = time.time()
                block.flip()
                name, at = None, None
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    try:
                        kind, name, at = shown.get(timeout=deadline - time.monotonic())
                    except queue.Empty:
                        break
                    if kind == "shown" and name not in before:
                        break
                    name = None
                if name is None:
                    print("a change never reached the page", file=sys.stderr)
                    continue
                stored_at = receiver.stored().get(name)
                if stored_at is not None:
                    stored_after.append(stored_at - changed_at)
                shown_after.append(int(at) / 1000 - changed_at)
                time.sleep(PAUSE)
        finally:
            program.stop()
            watcher.stdin.close()
            watcher.wait(timeout=30)
            receiver.stop()
    print(f"interval {INTERVAL} s, {len(shown_after)} of {changes} changes shown")
    print(f"stored after the change: {describe(stored_after)}")
    print(f"drawn by the page after the change: {describe(shown_after)} "
          f"(target: {INTERVAL * 1000 + 150:.0f} ms median)")


if __name__ == "__main__":
    main()
