#!/usr/bin/env python3
"""Screen recording through velk-invoke --stdio on a 1920x1080 Xvfb desktop
with a private sound server (run under sound_desktop.sh): sources, a paused
recording with microphone and system sound, the refusals, a recording that
outlives the idle command threads, a failing join that keeps the parts, and
the capture modes "record" and "gif".

usage: recording_x_test.py BUILD_DIR [TEST...]   (all tests when none is named)"""
import glob
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BUILD = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="velk-recording-test-")
OUT = os.path.join(TMP, "out")
SHOTS = os.path.join(TMP, "shots")
children = []


def fail(msg):
    print("FAIL:", msg, file=sys.stderr)
    raise SystemExit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


class Invoke:
    def __init__(self, **env_over):
        env = dict(os.environ, HOME=os.path.join(TMP, "home"), XDG_CONFIG_HOME=os.path.join(TMP, "cfg"),
                   TMPDIR=os.path.join(TMP, "tmp"), VELK_POOL_IDLE_SECONDS="1")
        env.update(env_over)
        os.makedirs(env["TMPDIR"], exist_ok=True)
        self.p = subprocess.Popen([os.path.join(BUILD, "velk-invoke"), "--stdio"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env)
        children.append(self.p)
        self.answers, self.events = {}, queue.Queue()
        self.lock = threading.Condition()
        self.next_id = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.p.stdout:
            msg = json.loads(line)
            if "event" in msg:
                self.events.put(msg)
                continue
            with self.lock:
                self.answers[msg["id"]] = msg
                self.lock.notify_all()

    def send(self, cmd, **args):
        with self.lock:
            self.next_id += 1
            i = self.next_id
        self.p.stdin.write(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n")
        self.p.stdin.flush()
        return i

    def answer(self, i, timeout=90):
        with self.lock:
            check(self.lock.wait_for(lambda: i in self.answers, timeout), f"call {i} did not answer")
            return self.answers.pop(i)

    def call(self, cmd, timeout=90, **args):
        return self.answer(self.send(cmd, **args), timeout)

    def ok(self, cmd, **args):
        a = self.call(cmd, **args)
        check("ok" in a, f"{cmd} {args} failed: {a}")
        return a["ok"]

    def error(self, cmd, **args):
        a = self.call(cmd, **args)
        check("err" in a, f"{cmd} {args} should fail: {a}")
        return a["err"]

    def event(self, name, timeout=120):
        end = time.time() + timeout
        while time.time() < end:
            try:
                ev = self.events.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            if ev["event"] == name:
                return ev["payload"]
        fail(f"no {name} event")

    def drain(self, name):
        got = []
        while True:
            try:
                ev = self.events.get_nowait()
            except queue.Empty:
                return got
            if ev["event"] == name:
                got.append(ev["payload"])

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)


def start(args, **kw):
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    children.append(p)
    return p


def tone(freq, sink):
    """A sine played for ever into a sink (an idle null sink delivers late)."""
    gen = subprocess.Popen(["ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", f"sine=f={freq}:r=48000",
                            "-ac", "2", "-f", "s16le", "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    children.append(gen)
    start(["pacat", "--latency-msec=20", "-d", sink, "--rate=48000", "--channels=2", "--format=s16le"],
          stdin=gen.stdout)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def band_level(path, freq):
    """Mean volume (dB) of the sound around one frequency."""
    r = subprocess.run(["ffmpeg", "-nostdin", "-i", path, "-vn", "-af",
                        f"bandpass=f={freq}:width_type=h:w=60,volumedetect", "-f", "null", "-"],
                       capture_output=True, text=True)
    m = re.search(r"mean_volume: (-?[\d.]+|-inf) dB", r.stderr)
    check(m, f"no volume for {freq} Hz: {r.stderr[-500:]}")
    return float(m.group(1)) if m.group(1) != "-inf" else -200.0


def recordings(folder, ext):
    return sorted(glob.glob(os.path.join(folder, f"Recording *.{ext}")))


def screen(**extra):
    return dict({"source": {"kind": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080}, "fps": 30,
                 "cursor": True, "cursorRing": False, "mic": None, "systemAudio": False, "camera": None}, **extra)


def test_sources_and_paused_recording(inv):
    start(["xterm", "-T", "Rec Term", "-geometry", "80x20+200+200"])
    for _ in range(100):
        if "Rec Term" in inv.ok("recorder_sources")["windows"]:
            break
        time.sleep(0.1)
    src = inv.ok("recorder_sources")
    check(src["supported"] is True and src["reason"] is None, src)
    check(src["microphones"] == ["Test-Microphone"], src)  # no monitor source
    check("Rec Term" in src["windows"], src)
    check(src["cameras"] == [], src)

    first = inv.call("recorder_start", options=screen(mic="Test-Microphone", systemAudio=True), outputDir=OUT)
    check("ok" in first and first["ok"] is None, first)
    # A second start while it runs is refused.
    second = inv.call("recorder_start", options=screen(), outputDir=OUT)
    check(second.get("err") == "a recording is already running", second)
    time.sleep(2)
    inv.ok("recorder_pause")
    inv.drain("recorder://tick")
    subprocess.run(["xsetroot", "-solid", "#FF0000"], check=True)  # must not be recorded
    time.sleep(3)
    subprocess.run(["xsetroot", "-solid", "#1F6FEB"], check=True)
    ticks = inv.drain("recorder://tick")
    check(len(ticks) >= 4, ticks)
    check(all(t["state"] == "paused" for t in ticks), ticks)
    check(len({t["elapsed"] for t in ticks}) == 1, ticks)
    inv.ok("recorder_resume")
    time.sleep(2)
    inv.drain("recorder://tick")
    last = inv.event("recorder://tick")["elapsed"]
    path = inv.ok("recorder_stop")
    fin = inv.event("recorder://finished")
    check(fin == {"path": path, "error": None}, fin)
    check(re.fullmatch(r"Recording \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.mp4", os.path.basename(path)), path)
    check(os.path.dirname(path) == OUT, path)
    info = probe(path)
    v = [s for s in info["streams"] if s["codec_type"] == "video"]
    a = [s for s in info["streams"] if s["codec_type"] == "audio"]
    check(v and v[0]["codec_name"] == "h264" and (v[0]["width"], v[0]["height"]) == (1920, 1080), v)
    check(a and a[0]["codec_name"] == "aac", a)
    # About 4 s, without the pause: no frame of the red screen shown while
    # paused. (ffmpeg's start-up before each segment's first frame comes on
    # top, seconds on a busy machine.)
    dur = float(info["format"]["duration"])
    check(3.5 <= dur <= last + 1.0, f"about 4 s expected ({last} on the clock), got {dur}")
    corner = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "fps=10,crop=4:4:2:2,scale=1:1",
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    reds = sum(1 for i in range(0, len(corner), 3) if corner[i] > 200 and corner[i + 2] < 100)
    check(len(corner) >= 3 * 30 and reds == 0, f"{reds} paused frames recorded of {len(corner) // 3}")
    quiet = band_level(path, 3000)
    check(band_level(path, 440) > quiet + 15, "no microphone tone")
    check(band_level(path, 1000) > quiet + 15, "no system tone")
    check(inv.error("recorder_stop") == "nothing is being recorded", "second stop")
    check(not glob.glob(os.path.join(TMP, "tmp", "velk-work-*")), "work folder left")


def test_refusals(inv):
    check(inv.error("recorder_start", options=screen(mic="X"), outputDir=OUT) ==
          'the microphone "X" is not connected', "unknown microphone")
    bad = dict(screen(), fps=25)
    check(inv.error("recorder_start", options=bad, outputDir=OUT) == "Invalid options: frame rate must be 30 or 60",
          "fps")
    check(inv.ok("recorder_pause") is None and inv.ok("recorder_resume") is None, "idle pause/resume")
    nosound = Invoke(PULSE_SERVER="unix:" + os.path.join(TMP, "no-server"))
    check(nosound.error("recorder_start", options=screen(systemAudio=True), outputDir=OUT) ==
          "no speakers or headphones found for system audio", "no sound server")
    check(nosound.ok("recorder_sources")["microphones"] == [], "no microphones without a server")
    nosound.close()
    check(not glob.glob(os.path.join(TMP, "tmp", "velk-work-*")), "work folder left")


def test_outlives_idle_threads(inv):
    # Command threads leave after 1 s idle here; the segment must not go with them.
    inv.ok("recorder_start", options=screen(), outputDir=OUT)
    time.sleep(6)
    path = inv.ok("recorder_stop")
    dur = float(probe(path)["format"]["duration"])
    check(5.5 <= dur <= 9.0, f"6 s expected, got {dur}")  # what ffmpeg grabbed before its first frame was reported comes on top


def test_failing_join_keeps_parts():
    bin_dir = os.path.join(TMP, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "ffmpeg"), "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do [ "$a" = concat ] && { echo "join broke" >&2; exit 1; }; done\n'
                f'exec {shutil.which("ffmpeg")} "$@"\n')
    os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
    inv = Invoke(VELK_BIN_DIR=bin_dir)
    out = os.path.join(TMP, "failing")
    inv.ok("recorder_start", options=screen(mic="Test-Microphone", systemAudio=True), outputDir=out)
    time.sleep(1.5)
    err = inv.error("recorder_stop")
    fin = inv.event("recorder://finished")
    check(fin["path"] is None and fin["error"] == err, fin)
    kept = glob.glob(os.path.join(out, "Recording * (recorded parts)"))
    check(len(kept) == 1, os.listdir(out))
    check(err == f"ffmpeg failed: join broke The recorded parts are kept in {kept[0]}.", err)
    names = sorted(os.listdir(kept[0]))
    check({"seg001.mkv", "mic.wav", "system.wav"} <= set(names), names)
    check(not [n for n in os.listdir(out) if n.endswith(".part")], os.listdir(out))
    inv.close()


def test_capture_modes(inv):
    inv.ok("capture_start", mode="gif")
    check(inv.ok("capture_finish", index=0, rect={"x": 0, "y": 0, "width": 1920, "height": 1080}) is None, "gif")
    time.sleep(1.5)
    mp4 = inv.ok("recorder_stop")
    for _ in range(600):
        gifs = recordings(SHOTS, "gif")
        if gifs and (inv.ok("preview_info") or {}).get("kind") == "image":
            break
        time.sleep(0.1)
    check(gifs and os.path.basename(gifs[0]) == os.path.basename(mp4)[:-3] + "gif", gifs)
    with open(gifs[0], "rb") as f:
        head = f.read(10)
    check(head[:6] == b"GIF89a" and head[6:10] == (960).to_bytes(2, "little") + (540).to_bytes(2, "little"), head)
    check(not os.path.exists(mp4), "the MP4 of a GIF recording stays")
    prev = inv.ok("preview_info")
    check(prev["path"] == gifs[0] and (prev["width"], prev["height"]) == (960, 540), prev)

    inv.ok("capture_start", mode="record")
    inv.ok("capture_finish", index=0, rect={"x": 100, "y": 100, "width": 5, "height": 5})
    time.sleep(1.5)
    mp4 = inv.ok("recorder_stop")
    for _ in range(100):
        prev = inv.ok("preview_info") or {}
        if prev.get("kind") == "video":
            break
        time.sleep(0.1)
    check(prev == {"kind": "video", "path": mp4}, prev)
    v = [s for s in probe(mp4)["streams"] if s["codec_type"] == "video"][0]
    check((v["width"], v["height"]) == (16, 16), v)


def main():
    os.makedirs(os.path.join(TMP, "cfg", "com.zurozovad.pdf"))
    with open(os.path.join(TMP, "cfg", "com.zurozovad.pdf", "capture.json"), "w") as f:
        json.dump({"screenshotDir": SHOTS}, f)
    subprocess.run(["xsetroot", "-solid", "#1F6FEB"], check=True)
    tone(440, "micfeed")
    tone(1000, "speakers")
    chosen = sys.argv[2:]
    inv = Invoke()
    for test in (test_sources_and_paused_recording, test_refusals, test_outlives_idle_threads, test_capture_modes):
        if not chosen or test.__name__ in chosen:
            test(inv)
    inv.close()
    if not chosen or "test_failing_join_keeps_parts" in chosen:
        test_failing_join_keeps_parts()
    print("recording on the X desktop: ok")


try:
    main()
finally:
    for c in children:
        if c.poll() is None:
            c.kill()
    shutil.rmtree(TMP, ignore_errors=True)
