#!/usr/bin/env bash
# Times our engine against the reference imaging library (Pillow under Debian's python3) on
# the same pictures, in one run, and prints one line per case:
#   CASE ours_ms=X reference_ms=Y ratio=Z
# X and Y are medians over REPETITIONS runs (default 15); ratio = ours / reference.
# Ours is timed with Google Benchmark from the optimised "bench" preset. The runs of ours and
# of the reference alternate, so both sample the same changes in machine load.
set -euo pipefail
cd "$(dirname "$0")/.."

export REPETITIONS="${REPETITIONS:-15}"
targets=(quillmere_hash_bench)
if [ -f bench/upload_bench.cpp ]; then
  targets+=(quillmere_upload_bench)
fi
cmake --preset bench >/dev/null
cmake --build --preset bench --parallel 2 --target "${targets[@]}" >/dev/null

# Debian's interpreter: it has python3-pil, which another python3 on PATH may lack.
exec /usr/bin/python3 - <<'PY'
import io
import json
import os
import statistics
import subprocess
import sys
import timeit

from PIL import Image

BIN = "build/bench/bench"
REPETITIONS = int(os.environ["REPETITIONS"])


def picture(width, height):
    """The picture the C++ benchmarks build: byte (x * 7 + y * 13 + channel * 101) % 256."""
    row0 = bytes((x * 7 + c * 101) % 256 for x in range(width) for c in range(3))
    rows = (row0.translate(bytes((v + y * 13) % 256 for v in range(256))) for y in range(height))
    return Image.frombytes("RGB", (width, height), b"".join(rows))


def reference_average_hash(image):
    small = image.convert("L").resize((16, 16), Image.LANCZOS)
    values = list(small.getdata())
    mean = sum(values) / len(values)
    return [v > mean for v in values]


# A full-HD slide with text, a chart and a photograph, as a captured screen would look.
SLIDE = Image.open("bench/slide_1920x1080.png").convert("RGB")


def reference_prepare_upload(image):
    """Upload preparation: Lanczos to 1270 x 760, then WebP at quality 80; returns the bytes."""
    out = io.BytesIO()
    image.resize((1270, 760), Image.LANCZOS).save(out, "WEBP", quality=80)
    return out.getvalue()


# (case, our benchmark program, its benchmark name, the reference's work as a function)
CASES = [
    ("average_hash_1920x1080", "quillmere_hash_bench", "average_hash/1920/1080",
     lambda im=picture(1920, 1080): reference_average_hash(im)),
    ("average_hash_3840x2160", "quillmere_hash_bench", "average_hash/3840/2160",
     lambda im=picture(3840, 2160): reference_average_hash(im)),
    ("resize_lanczos_1920x1080_to_1270x760", "quillmere_hash_bench",
     "resize_lanczos/1920/1080/1270/760",
     lambda im=picture(1920, 1080): im.resize((1270, 760), Image.LANCZOS)),
    ("prepare_upload_1920x1080", "quillmere_upload_bench", "prepare_upload_1920x1080",
     lambda: reference_prepare_upload(SLIDE)),
]


def ours_run(program, name):
    out = subprocess.run(
        [os.path.join(BIN, program), f"--benchmark_filter=^{name}(/real_time)?$",
         "--benchmark_min_time=0.1", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if len(runs) != 1:
        sys.exit(f"{program} has no single benchmark {name}")
    return runs[0]


def ours_run_ms(program, name):
    run = ours_run(program, name)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    return run["real_time"] * scale


def reference_run_ms(work, number):
    return timeit.timeit(work, number=number) / number * 1e3


for case, program, name, work in CASES:
    if not os.path.exists(os.path.join(BIN, program)):
        print(f"{case} skipped: {program} is not built", file=sys.stderr)
        continue
    work()  # warm up
    number = max(1, int(0.1 / timeit.timeit(work, number=1)))
    ours, reference = [], []
    for _ in range(REPETITIONS):
        ours.append(ours_run_ms(program, name))
        reference.append(reference_run_ms(work, number))
    ours_median = statistics.median(ours)
    reference_median = statistics.median(reference)
    print(f"{case} ours_ms={ours_median:.3f} reference_ms={reference_median:.3f} "
          f"ratio={ours_median / reference_median:.3f}", flush=True)

upload_bench = os.path.join(BIN, "quillmere_upload_bench")
if os.path.exists(upload_bench):
    ours_bytes = int(ours_run("quillmere_upload_bench", "prepare_upload_1920x1080")["webp_bytes"])
    reference_bytes = len(reference_prepare_upload(SLIDE))
    print(f"prepare_upload_1920x1080 ours_bytes={ours_bytes} reference_bytes={reference_bytes} "
          f"size_ratio={ours_bytes / reference_bytes:.3f}")

print()
print(f"medians of {REPETITIONS} runs; load average {os.getloadavg()[0]:.2f} on "
      f"{os.cpu_count()} CPUs; reference: Pillow {Image.__version__}")
PY
