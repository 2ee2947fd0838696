"""The timing side of bench/capture_overlay_show.sh (runs on its display)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from capture_desktop import IMAGE_SHORTCUT, Program, Screen, key, near, visible_windows, wait  # noqa: E402

RUNS = 5
# Away from the main window (1100x720 at 0,0) and the hint at the top, on both monitors.
PROBES = [(1300, 800), (1700, 1000), (1500, 300), (2300, 500), (3000, 900), (3700, 200)]

program_path = sys.argv[1]
work = tempfile.mkdtemp(prefix="velk-bench-")
photo = os.path.join(work, "photo.png")
# Photo-like: smooth fractal noise over both monitors.
subprocess.run(["convert", "-size", "3840x1080", "-seed", "7", "plasma:fractal", "-blur", "0x1", photo], check=True)
subprocess.run(["display", "-window", "root", photo])  # exits with 1 even when the root shows it

screen = Screen()
program = Program(program_path)
times = []
try:
    time.sleep(1)
    for _ in range(RUNS):
        shaded = [tuple(round(c * 0.55) for c in screen.pixel(x, y)) for x, y in PROBES]
        t0 = time.perf_counter()
        key(IMAGE_SHORTCUT)
        wait(lambda: all(near(screen.pixel(x, y), s) for (x, y), s in zip(PROBES, shaded)),
             "both overlays showing their pictures", 20, 0.002)
        times.append(time.perf_counter() - t0)
        key("Escape")
        wait(lambda: not visible_windows("Velk capture"), "the overlays to close", 10)
        time.sleep(0.5)
finally:
    program.close()
    program.remove()
    subprocess.run(["rm", "-rf", work])

print(f"shortcut press to both overlays shown with their pictures (median of {RUNS}): "
      f"{statistics.median(times) * 1000:.0f} ms  (runs: {', '.join(f'{t * 1000:.0f}' for t in times)} ms; target <= 1000 ms)")
