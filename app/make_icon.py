#!/usr/bin/env python3
"""Draws the program icon and writes it as app/ser.ico and as the menu's PNG icons.

A rounded teal tile with a white screen outline on a short stand and an amber arrow
rising out of the screen: a picture of the screen being sent off. Each size is drawn
on its own with 4 x 4 supersampling. The ICO stores each as a 32-bit DIB with alpha,
which every ICO reader understands; the desktop menu gets one RGBA PNG per size.
Uses only the standard library.

Run: python3 app/make_icon.py [--ico PATH] [--png-dir DIR]
(defaults: app/ser.ico and packaging/icons/, where the PNGs are named NxN.png)
"""
import argparse
import functools
import struct
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 128)
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

TILE = (22, 110, 128)
SCREEN = (255, 255, 255)
ARROW = (255, 176, 32)


def rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shape_at(x, y):
    """Colour of the design at (x, y) in unit coordinates (0..1), or None for transparent."""
    if not rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    # Arrow: a triangle head and a shaft, drawn over the screen.
    head_top, head_bottom, head_half = 0.16, 0.42, 0.2
    if head_top <= y <= head_bottom:
        half = head_half * (y - head_top) / (head_bottom - head_top)
        if abs(x - 0.5) <= half:
            return ARROW
    if head_bottom <= y <= 0.62 and abs(x - 0.5) <= 0.075:
        return ARROW
    # Screen outline, stand and foot.
    outer = rounded_rect(x, y, 0.16, 0.28, 0.84, 0.72, 0.05)
    inner = rounded_rect(x, y, 0.24, 0.36, 0.76, 0.64, 0.02)
    if outer and not inner:
        return SCREEN
    if 0.72 <= y <= 0.8 and abs(x - 0.5) <= 0.05:
        return SCREEN
    if 0.8 <= y <= 0.86 and abs(x - 0.5) <= 0.18:
        return SCREEN
    return TILE


@functools.cache
def render(size):
    """Rows of (b, g, r, a) from the top, averaged over SUPERSAMPLE^2 samples per pixel."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    colour = shape_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((b // a, g // a, r // a, 255 * a // (n * n)))
        rows.append(row)
    return rows


def dib(size):
    """BITMAPINFOHEADER, bottom-up BGRA pixels and the AND mask, as an ICO entry holds them."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(channel for pixel in row for channel in pixel) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(sizes):
    images = [dib(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        side = size if size < 256 else 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(size):
    """An 8-bit RGBA PNG of one size, every row unfiltered."""
    raw = b"".join(
        b"\x00" + bytes(channel for b, g, r, a in row for channel in (r, g, b, a))
        for row in render(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ico", type=Path, default=root / "app" / "ser.ico")
    parser.add_argument("--png-dir", type=Path, default=root / "packaging" / "icons")
    args = parser.parse_args()
    args.ico.write_bytes(ico(SIZES))
    args.png_dir.mkdir(parents=True, exist_ok=True)
    for size in PNG_SIZES:
        (args.png_dir / f"{size}x{size}.png").write_bytes(png(size))


if __name__ == "__main__":
    main()
