#!/usr/bin/python3
"""Draws slide_1920x1080.png, the picture the upload preparation is timed on.

A full-HD presentation slide as the program would capture it: a title bar, Chinese and Latin
text, a bar chart, a photograph with grain and a footer. Deterministic; the PNG is committed.
Needs Debian's python3-pil and fonts-noto-cjk.
"""
import random
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = Path(__file__).resolve().parent
CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"


def photo(width, height, rng):
    """Sky, sun, hills and a house under soft light, with sensor grain."""
    im = Image.new("RGB", (width, height))
    d = ImageDraw.Draw(im)
    for y in range(height):
        sky = 1.0 - y / height
        d.line((0, y, width, y), fill=(int(90 + 120 * sky), int(130 + 90 * sky), int(170 + 70 * sky)))
    d.ellipse((width * 0.62, height * 0.1, width * 0.8, height * 0.38), fill=(255, 214, 120))
    d.polygon([(0, height * 0.72), (width * 0.22, height * 0.4), (width * 0.42, height * 0.66),
               (width * 0.65, height * 0.36), (width, height * 0.75), (width, height), (0, height)],
              fill=(60, 100, 55))
    d.rectangle((width * 0.1, height * 0.62, width * 0.3, height * 0.92), fill=(140, 70, 50))
    d.polygon([(width * 0.07, height * 0.62), (width * 0.2, height * 0.48),
               (width * 0.33, height * 0.62)], fill=(100, 40, 35))
    im = im.filter(ImageFilter.GaussianBlur(3))
    noise = Image.frombytes("L", (width, height),
                            bytes(rng.randint(108, 148) for _ in range(width * height)))
    return Image.blend(im, Image.merge("RGB", (noise, noise, noise)), 0.12)


def slide():
    rng = random.Random(20240611)
    im = Image.new("RGB", (1920, 1080), (250, 250, 246))
    d = ImageDraw.Draw(im)
    for y in range(150):
        d.line((0, y, 1920, y), fill=(31 + y // 10, 73 + y // 8, 125 + y // 6))
    d.text((70, 38), "第三季度复盘：屏幕采集与上传", font=ImageFont.truetype(CJK_BOLD, 64),
           fill=(255, 255, 255))
    body = ImageFont.truetype(CJK, 38)
    lines = [
        "扫描间隔 2.0 秒，变化阈值 8 位（共 256 位）",
        "上传图片统一缩放为 1270 × 760，WebP 质量 80",
        "Replies are logged; failed uploads retry on the next scan",
        "拖动选择区域：在冻结的桌面截图上框选",
        "Latency p50 0.42 s · p95 0.97 s · errors 0.3 %",
    ]
    for i, line in enumerate(lines):
        y = 220 + i * 96
        d.ellipse((80, y + 14, 104, y + 38), fill=(192, 80, 77))
        d.text((130, y), line, font=body, fill=(40, 40, 40))
    im.paste(photo(560, 380, rng), (1290, 200))
    d.rectangle((1288, 198, 1851, 581), outline=(120, 120, 120), width=2)
    small = ImageFont.truetype(CJK, 26)
    d.text((1290, 592), "图 1：现场照片", font=small, fill=(90, 90, 90))
    for i, h in enumerate((120, 210, 160, 260, 190, 230, 140)):
        x = 1300 + i * 78
        d.rectangle((x, 980 - h, x + 52, 980), fill=(79, 129, 189))
        d.text((x + 6, 990), f"Q{i + 1}", font=small, fill=(60, 60, 60))
    d.line((1280, 980, 1860, 980), fill=(0, 0, 0), width=3)
    d.rectangle((0, 1040, 1920, 1080), fill=(232, 232, 228))
    d.text((70, 1044), "Quillmere · 内部资料 · 第 12 页", font=small, fill=(110, 110, 110))
    return im


if __name__ == "__main__":
    slide().save(HERE / "slide_1920x1080.png", optimize=True)
