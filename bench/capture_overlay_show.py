"""The timing side of bench/capture_overlay_show.sh (runs on its display)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from stdio_client import Invoke  # noqa: E402
from bench_timing import capture_freeze  # noqa: E402
from capture_desktop import IMAGE_SHORTCUT, Program, Screen, key, near, visible_windows, wait  # noqa: E402

ROUNDS = 5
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
# The grab alone: "capture_start" through a headless velk-invoke beside the program.
grabber = Invoke(os.path.dirname(program_path), work, [])


def press():
    shaded = [tuple(round(c * 0.55) for c in screen.pixel(x, y)) for x, y in PROBES]
    t0 = time.perf_counter()
    key(IMAGE_SHORTCUT)
    wait(lambda: all(near(screen.pixel(x, y), s) for (x, y), s in zip(PROBES, shaded)),
         "both overlays showing their pictures", 20, 0.002)
    t = time.perf_counter() - t0
    key("Escape")
    wait(lambda: not visible_windows("Velk capture"), "the overlays to close", 10)
    return t


times, grabs = [], []
try:
    # A person presses the shortcut well after start: overlays the program keeps
    # ready are loaded by then (three web processes with the main window's).
    try:
        wait(lambda: len(program.session_processes("WebKitWebProcess")) >= 3, "overlays kept ready", 20, 0.1)
    except SystemExit:
        print("(no overlays kept ready: each press opens new ones)")
    time.sleep(1)
    capture_freeze(grabber)  # the first grab sets up shared memory
    for r in range(ROUNDS):
        if r % 2 == 0:
            grabs.append(capture_freeze(grabber))
            times.append(press())
        else:
            times.append(press())
            grabs.append(capture_freeze(grabber))
        time.sleep(0.5)
finally:
    grabber.close()
    program.close()
    program.remove()
    subprocess.run(["rm", "-rf", work])

ms = lambda ts: ", ".join(f"{t * 1000:.0f}" for t in ts)  # noqa: E731
press_median, grab_median = statistics.median(times), statistics.median(grabs)
print(f"press to both overlays shown with their pictures: median {press_median * 1000:.0f} ms (rounds: {ms(times)})")
print(f"grab alone (capture_start, 2 monitors):           median {grab_median * 1000:.0f} ms (rounds: {ms(grabs)})")
print(f"ratio press/grab over {ROUNDS} alternating rounds: {press_median / grab_median:.2f} (target: at most 2.00)")
