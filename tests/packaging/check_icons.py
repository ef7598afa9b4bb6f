"""Checks that the packed icons are what app/make_icon.py draws, and that ser.ico is too.

Usage: check_icons.py SOURCE_DIR ROOT APP_ID SIZE...
Draws the icons afresh into a scratch directory and compares pixels, so an icon edited by
hand or a drawing changed without writing the files again is caught.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image


def main():
    source, root, app_id = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    sizes = [int(size) for size in sys.argv[4:]]
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        subprocess.run([sys.executable, source / "app" / "make_icon.py", "--ico",
                        scratch / "ser.ico", "--png-dir", scratch], check=True)
        if (scratch / "ser.ico").read_bytes() != (source / "app" / "ser.ico").read_bytes():
            problems.append("app/ser.ico is not what make_icon.py draws")
        drawn_sizes = sorted(int(p.name.split("x")[0]) for p in scratch.glob("*.png"))
        if drawn_sizes != sorted(sizes):
            problems.append(f"make_icon.py draws {drawn_sizes}, the package has {sizes}")
        for size in sizes:
            packed = root / f"usr/share/icons/hicolor/{size}x{size}/apps/{app_id}.png"
            image = Image.open(packed)
            if image.size != (size, size):
                problems.append(f"{packed} is {image.size}")
                continue
            drawn = Image.open(scratch / f"{size}x{size}.png")
            if image.convert("RGBA").tobytes() != drawn.convert("RGBA").tobytes():
                problems.append(f"{packed} differs from the drawing")
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
