"""The timing side of bench/capture_freeze.sh (runs on its display)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from stdio_client import Invoke  # noqa: E402
from bench_timing import capture_freeze  # noqa: E402

build = sys.argv[1]
work = tempfile.mkdtemp(prefix="velk-bench-")
photo = os.path.join(work, "photo.png")
# Photo-like: smooth fractal noise, no flat areas for the encoder to skip.
subprocess.run(["convert", "-size", "3840x1080", "-seed", "7", "plasma:fractal", "-blur", "0x1", photo], check=True)
# display exits with 1 even when the root shows the picture.
subprocess.run(["display", "-window", "root", photo])

invoke = Invoke(build, work, [])


def bare_import():
    t0 = time.perf_counter()
    subprocess.run(["import", "-window", "root", "-crop", "1920x1080+0+0", "+repage", os.path.join(work, "m.png")],
                   check=True)
    return time.perf_counter() - t0


capture_freeze(invoke)  # the first grab sets up shared memory
bare = statistics.median(bare_import() for _ in range(5))
velk = statistics.median(capture_freeze(invoke) for _ in range(5))
print(f"{'2 monitors frozen (capture_start)':<36} import(1 monitor) {bare:7.3f} s   velk {velk:7.3f} s   "
      f"ratio {velk / bare:.3f}")
invoke.close()
subprocess.run(["rm", "-rf", work])
