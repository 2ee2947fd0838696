#!/usr/bin/env python3
"""How soon a cancel ends a PDFium helper stuck on a looping file: from
cancel_job of a running "toImages" job to its "cancelled" status, beside
ending a bare process (SIGTERM and wait: the floor of any kill). Sides
alternate, five rounds; prints both medians and the ratio.

usage: bench/pdf_cancel.py LOOPING_PDF [BUILD_DIR]
(LOOPING_PDF: a file PDFium loops on, e.g. from the shared hang corpus)"""
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from stdio_client import Invoke, check  # noqa: E402
from bench_timing import bare_kill  # noqa: E402

ROUNDS = 5


def velk_cancel(inv, pdf, out):
    ids = inv.ok("enqueue_jobs", tool="pdf", inputs=[pdf], options={"op": "toImages", "format": "png", "dpi": 72},
                 outputDir=out)
    job = ids[0]
    inv.event("job://status", lambda p: p["id"] == job and p["status"]["state"] == "running")
    t0 = time.perf_counter()
    check(inv.ok("cancel_job", id=job) is True, "cancel_job refused")
    inv.event("job://status", lambda p: p["id"] == job and p["status"]["state"] == "cancelled")
    return time.perf_counter() - t0


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    pdf = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build"))
    tmp = tempfile.mkdtemp(prefix="velk-bench-cancel-")
    children = []
    try:
        inv = Invoke(build, tmp, children)
        velk, bare = [], []
        for r in range(ROUNDS):
            sides = [lambda: velk.append(velk_cancel(inv, pdf, os.path.join(tmp, "out"))),
                     lambda: bare.append(bare_kill())]
            for side in (sides if r % 2 == 0 else sides[::-1]):
                side()
        inv.close()
        v, b = statistics.median(velk), statistics.median(bare)
        print(f"cancel of a stuck PDFium job: velk {v * 1000:8.1f} ms   bare kill {b * 1000:6.1f} ms   "
              f"ratio {v / b:.1f}   ({ROUNDS} rounds)")
    finally:
        for c in children:
            if c.poll() is None:
                c.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
