"""The timing side of bench/capture_freeze.sh (runs on its display)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
work = tempfile.mkdtemp(prefix="velk-bench-")
photo = os.path.join(work, "photo.png")
# Photo-like: smooth fractal noise, no flat areas for the encoder to skip.
subprocess.run(["convert", "-size", "3840x1080", "-seed", "7", "plasma:fractal", "-blur", "0x1", photo], check=True)
# display exits with 1 even when the root shows the picture.
subprocess.run(["display", "-window", "root", photo])

env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "cfg"), TMPDIR=work)
p = subprocess.Popen([os.path.join(build, "velk-invoke"), "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     text=True, env=env)


def call(i, cmd, **args):
    p.stdin.write(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
    while True:
        msg = json.loads(p.stdout.readline())
        if msg.get("id") == i:
            if "err" in msg:
                sys.exit(f"{cmd} failed: {msg['err']}")
            return msg["ok"]


def velk_freeze(i):
    t0 = time.perf_counter()
    call(i * 2, "capture_start", mode="color")
    t = time.perf_counter() - t0
    call(i * 2 + 1, "capture_cancel")
    return t


def bare_import():
    t0 = time.perf_counter()
    subprocess.run(["import", "-window", "root", "-crop", "1920x1080+0+0", "+repage", os.path.join(work, "m.png")],
                   check=True)
    return time.perf_counter() - t0


velk_freeze(100)  # first grab sets up shared memory
bare = statistics.median(bare_import() for _ in range(5))
velk = statistics.median(velk_freeze(i) for i in range(5))
print(f"{'2 monitors frozen (capture_start)':<36} import(1 monitor) {bare:7.3f} s   velk {velk:7.3f} s   "
      f"ratio {velk / bare:.3f}")
p.stdin.close()
p.wait()
subprocess.run(["rm", "-rf", work])
