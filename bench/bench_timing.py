"""Timings that several benches of bench/ take the same way."""
import subprocess
import time


def capture_freeze(inv):
    """Seconds from "capture_start" to its answer (every monitor frozen) on a
    stdio_client.Invoke; cancels afterwards."""
    t0 = time.perf_counter()
    inv.ok("capture_start", mode="color")
    t = time.perf_counter() - t0
    inv.ok("capture_cancel")
    return t


def bare_kill():
    """Seconds to end a bare process (SIGTERM and wait): the floor of any kill."""
    p = subprocess.Popen(["sleep", "600"])
    t0 = time.perf_counter()
    p.terminate()
    p.wait()
    return time.perf_counter() - t0
