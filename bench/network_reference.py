#!/usr/bin/python3
"""The comparison for bench/network_latency.py: what a plain Python script does to send slides
over a kept connection. Every INTERVAL seconds it grabs the X screen and computes its 256-bit
average hash (reference_scan.py); when more than 8 bits differ from the last picture the
endpoint accepted, it scales the grab to 1270 x 760 (Lanczos), encodes WebP at quality 80 with
Pillow and posts it as the program does, through one requests.Session. Runs until killed.

Usage: network_reference.py ADDRESS CA_FILE INTERVAL   (Debian's /usr/bin/python3, python3-pil,
python3-requests)
"""
import io
import sys
import time

import requests
from PIL import Image, ImageGrab

from reference_scan import average_hash

THRESHOLD = 8


def main():
    address, ca_file, interval = sys.argv[1], sys.argv[2], float(sys.argv[3])
    session = requests.Session()
    baseline = None
    while True:
        picture = ImageGrab.grab()
        value = average_hash(picture)
        if baseline is None or bin(value ^ baseline).count("1") > THRESHOLD:
            body = io.BytesIO()
            picture.convert("RGB").resize((1270, 760), Image.LANCZOS).save(
                body, "WEBP", quality=80)
            try:
                reply = session.post(address, files={
                    "data": ("screen.webp", body.getvalue(), "image/webp")},
                    verify=ca_file, timeout=15)
                if reply.json().get("code") == 0:
                    baseline = value
            except (requests.RequestException, ValueError) as error:
                print(f"upload failed: {error}", file=sys.stderr, flush=True)
        time.sleep(interval)


if __name__ == "__main__":
    main()
