"""The measuring side of bench/recording_screen.sh (runs on its display)."""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
work = tempfile.mkdtemp(prefix="velk-bench-rec-")
clip = os.path.join(work, "clip.mp4")
subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "30",
                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip], check=True)
player = subprocess.Popen(["ffplay", "-v", "error", "-an", "-noborder", "-left", "0", "-top", "0", "-x", "1920",
                           "-y", "1080", "-loop", "0", clip], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(2)


def frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def proc_cpu(pid):
    """CPU seconds of a process and its waited-for children."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    ticks = sum(int(f) for f in fields[11:15])  # utime stime cutime cstime
    return ticks / os.sysconf("SC_CLK_TCK")


# Bare ffmpeg: the segment's own command line, ended with "q" after 10 s.
bare_out = os.path.join(work, "bare.mkv")
args = ["ffmpeg", "-hide_banner", "-y", "-f", "x11grab", "-framerate", "30", "-draw_mouse", "1", "-grab_x", "0",
        "-grab_y", "0", "-video_size", "1920x1080", "-i", os.environ["DISPLAY"], "-vf",
        "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast",
        "-b:v", "10000k", "-f", "matroska", "-progress", "pipe:1", "-nostats", bare_out]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
ff = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
for line in ff.stdout:  # counts from the first frame, as the recorder does
    if line.startswith("frame=") and int(line[6:].strip() or 0) > 0:
        break
time.sleep(10)
ff.stdin.write("q\n")
ff.stdin.close()
ff.stdout.read()
ff.wait()
after = resource.getrusage(resource.RUSAGE_CHILDREN)
bare_cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)

env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "cfg"), TMPDIR=work)
p = subprocess.Popen([os.path.join(build, "velk-invoke"), "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     text=True, env=env)
n = 0


def call(cmd, **a):
    global n
    n += 1
    p.stdin.write(json.dumps({"id": n, "cmd": cmd, "args": a}) + "\n")
    p.stdin.flush()
    while True:
        msg = json.loads(p.stdout.readline())
        if msg.get("id") == n:
            if "err" in msg:
                sys.exit(f"{cmd} failed: {msg['err']}")
            return msg["ok"]


options = {"source": {"kind": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080}, "fps": 30, "cursor": True,
           "cursorRing": False, "mic": None, "systemAudio": False, "camera": None}
out = os.path.join(work, "out")
call("recorder_start", options=options, outputDir=out)  # the encoder probe runs once, here
call("recorder_stop")
cpu0 = proc_cpu(p.pid)
call("recorder_start", options=options, outputDir=out)
time.sleep(10)
path = call("recorder_stop")
velk_cpu = proc_cpu(p.pid) - cpu0
p.stdin.close()
p.wait()
player.kill()

bare_frames, velk_frames = frames(bare_out), frames(path)
print(f"bare ffmpeg:  {bare_frames} frames of 300, {bare_cpu:.2f} s CPU")
print(f"velk-invoke:  {velk_frames} frames of 300, {velk_cpu:.2f} s CPU (program and children, join included)")
print(f"CPU ratio velk/bare: {velk_cpu / bare_cpu:.3f}")
shutil.rmtree(work, ignore_errors=True)
