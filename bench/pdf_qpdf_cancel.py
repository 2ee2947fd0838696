#!/usr/bin/env python3
"""How soon a cancel ends the libqpdf steps of a large PDF: from cancel_job of
a running "compress" (with and without a resolution) or "protect" job, once
its helper is at work, until the job is "cancelled" with nothing of it left
(no helper, no work folder, no part file), beside ending a bare process
(SIGTERM and wait: the floor of any kill). Sides alternate, three rounds a
job; prints the medians and the ratios.

usage: bench/pdf_qpdf_cancel.py [BUILD_DIR]     (PAGES=24: pages of 17 MB)"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from stdio_client import Invoke, check, wait_until  # noqa: E402
from bench_timing import bare_kill  # noqa: E402

ROUNDS = 3
JOBS = {
    "compress": {"op": "compress", "level": "medium"},
    "compress dpi": {"op": "compress", "level": "low", "dpi": 72},
    "protect": {"op": "protect", "password": "pw"},
}


def write_big_pdf(path, pages, side=2400):
    """Pages of one unfiltered noise picture each: libqpdf reads, encodes or
    encrypts every byte of them."""
    offsets, body = [], bytearray(b"%PDF-1.4\n")

    def obj(text, stream=None):
        offsets.append(len(body))
        body.extend(f"{len(offsets)} 0 obj\n{text}\n".encode())
        if stream is not None:
            body.extend(b"stream\n" + stream + b"\nendstream\n")
        body.extend(b"endobj\n")

    kids = " ".join(f"{3 + 3 * i} 0 R" for i in range(pages))
    obj("<< /Type /Catalog /Pages 2 0 R >>")
    obj(f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>")
    draw = b"q 612 0 0 612 0 90 cm /Im0 Do Q"
    for i in range(pages):
        n = 3 + 3 * i
        obj(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {n + 1} 0 R "
            f"/Resources << /XObject << /Im0 {n + 2} 0 R >> >> >>")
        obj(f"<< /Length {len(draw)} >>", draw)
        obj(f"<< /Type /XObject /Subtype /Image /Width {side} /Height {side} /ColorSpace /DeviceRGB "
            f"/BitsPerComponent 8 /Length {side * side * 3} >>", os.urandom(side * side * 3))
    xref = len(body)
    body.extend(f"xref\n0 {len(offsets) + 1}\n0000000000 65535 f \n".encode())
    for o in offsets:
        body.extend(f"{o:010d} 00000 n \n".encode())
    body.extend(f"trailer << /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())
    with open(path, "wb") as f:
        f.write(body)


def helpers_on(pdf):
    r = subprocess.run(["pgrep", "-f", "--", "velk-pdfium .*" + pdf], capture_output=True, text=True)
    return len(r.stdout.split())


def left_over(tmp, out, pdf):
    return (helpers_on(pdf) + len(glob.glob(os.path.join(tmp, "velk-work-*"))) +
            len([n for n in os.listdir(out) if n.startswith(".")]))


def velk_cancel(inv, options, pdf, out):
    ids = inv.ok("enqueue_jobs", tool="pdf", inputs=[pdf], options=options, outputDir=out)
    job = ids[0]
    inv.event("job://status", lambda p: p["id"] == job and p["status"]["state"] == "running")
    wait_until(lambda: helpers_on(pdf) > 0, "a helper at work")
    t0 = time.perf_counter()
    check(inv.ok("cancel_job", id=job) is True, "cancel_job refused")
    inv.event("job://status", lambda p: p["id"] == job and p["status"]["state"] == "cancelled")
    answered = time.perf_counter() - t0
    wait_until(lambda: left_over(inv.env["TMPDIR"], out, pdf) == 0, "the job's files and helpers gone", step=0.005)
    gone = time.perf_counter() - t0
    check(not os.listdir(out), f"outputs after a cancel: {os.listdir(out)}")
    return answered, gone


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    tmp = tempfile.mkdtemp(prefix="velk-bench-qpdf-cancel-")
    children = []
    try:
        pdf = os.path.join(tmp, "big.pdf")
        write_big_pdf(pdf, int(os.environ.get("PAGES", "24")))
        out = os.path.join(tmp, "out")
        os.makedirs(out)
        inv = Invoke(build, tmp, children)
        print(f"input: {os.path.getsize(pdf) / 1e6:.0f} MB")
        for name, options in JOBS.items():
            velk, bare = [], []
            for r in range(ROUNDS):
                sides = [lambda: velk.append(velk_cancel(inv, options, pdf, out)), lambda: bare.append(bare_kill())]
                for side in (sides if r % 2 == 0 else sides[::-1]):
                    side()
            a = statistics.median(v[0] for v in velk)
            g = statistics.median(v[1] for v in velk)
            b = statistics.median(bare)
            print(f"cancel of {name:12}: answered {a * 1000:7.1f} ms   all gone {g * 1000:7.1f} ms   "
                  f"bare kill {b * 1000:5.1f} ms   ratio {g / b:.1f}   ({ROUNDS} rounds)")
        inv.close()
    finally:
        for c in children:
            if c.poll() is None:
                c.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
