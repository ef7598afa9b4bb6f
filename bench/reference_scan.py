#!/usr/bin/python3
"""The reference for bench/app_cpu.sh: what a plain Python script with Pillow does to watch the
screen. Every INTERVAL seconds it grabs the X screen, cuts out the watched box and computes its
256-bit average hash (grey conversion, Lanczos reduction to 16 x 16, bits above the mean), then
sleeps the interval, as the program's scan loop does. Runs until killed.

Usage: reference_scan.py INTERVAL LEFT TOP WIDTH HEIGHT   (Debian's /usr/bin/python3, python3-pil)
"""
import sys
import time

from PIL import Image, ImageGrab


def average_hash(image):
    small = image.convert("L").resize((16, 16), Image.LANCZOS)
    values = list(small.getdata())
    mean = sum(values) / len(values)
    return sum(1 << i for i, v in enumerate(values) if v > mean)


def main():
    interval = float(sys.argv[1])
    left, top, width, height = (int(v) for v in sys.argv[2:6])
    last = None
    while True:
        picture = ImageGrab.grab(bbox=(left, top, left + width, top + height))
        value = average_hash(picture)
        if value != last:
            print(f"hash {value:064x}", flush=True)
            last = value
        time.sleep(interval)


if __name__ == "__main__":
    main()
