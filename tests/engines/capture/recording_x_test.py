#!/usr/bin/env python3
"""Screen recording through velk-invoke --stdio on a 1920x1080 Xvfb desktop
with a private sound server (run under sound_desktop.sh): sources, a paused
recording with microphone and system sound, the refusals, a recording that
outlives the idle command threads, a failing join that keeps the parts, a
segment stopped for writing past its frames, a sparse segment past them, and
the capture modes "record" and "gif".

usage: recording_x_test.py BUILD_DIR [TEST...]   (all tests when none is named)"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from stdio_client import (Invoke as StdioInvoke, WITHOUT_USER_NAMESPACES, can_refuse_user_namespaces, check,  # noqa: E402
                          wait_until)

BUILD = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="velk-recording-test-")
OUT = os.path.join(TMP, "out")
SHOTS = os.path.join(TMP, "shots")
children = []


def Invoke(prefix=(), **env_over):
    # Command threads leave after 1 s idle, so a recording outlives them.
    return StdioInvoke(BUILD, TMP, children, prefix=prefix, **dict({"VELK_POOL_IDLE_SECONDS": "1"}, **env_over))


def record_for(inv, seconds):
    """Waits until the recording clock has run `seconds` past the first tick
    that comes now; the clock's reading then."""
    inv.drain("recorder://tick")
    since = inv.event("recorder://tick", lambda t: t["state"] == "recording")["elapsed"]
    return inv.event("recorder://tick", lambda t: t["elapsed"] >= since + seconds)["elapsed"]


def paused_clock(inv):
    """Pauses, then the clock's reading, which a paused tick shows."""
    inv.ok("recorder_pause")
    inv.drain("recorder://tick")
    return inv.event("recorder://tick", lambda t: t["state"] == "paused")["elapsed"]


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
    src = wait_until(lambda: (lambda s: "Rec Term" in s["windows"] and s)(inv.ok("recorder_sources")),
                     "the window listed")
    check(src["supported"] is True and src["reason"] is None, src)
    check(src["microphones"] == ["Test-Microphone"], src)  # no monitor source
    check("Rec Term" in src["windows"], src)
    check(src["cameras"] == [], src)

    first = inv.call("recorder_start", options=screen(mic="Test-Microphone", systemAudio=True), outputDir=OUT)
    check("ok" in first and first["ok"] is None, first)
    # A second start while it runs is refused.
    second = inv.call("recorder_start", options=screen(), outputDir=OUT)
    check(second.get("err") == "a recording is already running", second)
    record_for(inv, 2)
    inv.ok("recorder_pause")
    inv.drain("recorder://tick")
    subprocess.run(["xsetroot", "-solid", "#FF0000"], check=True)  # must not be recorded
    # The clock stands while paused, and the bar keeps being told so.
    ticks = [inv.event("recorder://tick") for _ in range(4)]
    subprocess.run(["xsetroot", "-solid", "#1F6FEB"], check=True)
    check(all(t["state"] == "paused" for t in ticks), ticks)
    check(len({t["elapsed"] for t in ticks}) == 1, ticks)
    inv.ok("recorder_resume")
    record_for(inv, 2)
    # Paused before the stop, so the clock's last reading is the recording's length.
    last = paused_clock(inv)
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
    record_for(inv, 6)
    last = paused_clock(inv)
    path = inv.ok("recorder_stop")
    dur = float(probe(path)["format"]["duration"])
    check(5.5 <= dur <= last + 1.0, f"6 s expected ({last} on the clock), got {dur}")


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
    record_for(inv, 1.5)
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


def segment_writers(name):
    """The processes writing the segment `name` of a recording under TMP."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if b"x11grab" in args and any(a.startswith(TMP.encode()) and a.endswith(name.encode()) for a in args):
            found.append(pid)
    return found


def test_segment_writing_past_its_frames_is_stopped():
    # A recorder that writes far more than the frames it grabs would take
    # uncompressed, until it is stopped (over and over the first 16 MB of its
    # file): its second segment once it has shown its first frame, its third
    # before. The first segment is a real one.
    bin_dir = os.path.join(TMP, "fastbin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "ffmpeg"), "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do out="$a"; done\n'
                'case "$out" in */seg002.mkv) echo frame=1;; esac\n'
                'case "$out" in */seg00[23].mkv)\n'
                '  while :; do head -c 16777216 /dev/zero > "$out"; done;;\n'
                'esac\n'
                f'exec {shutil.which("ffmpeg")} "$@"\n')
    os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
    inv = Invoke(VELK_BIN_DIR=bin_dir)
    out = os.path.join(TMP, "fast")
    # A real recording of a window is held to what its frames take, and is
    # not stopped.
    start(["xterm", "-T", "Limit Term", "-geometry", "40x10+50+50"])
    wait_until(lambda: "Limit Term" in inv.ok("recorder_sources")["windows"], "the window listed")
    inv.ok("recorder_start", options=screen(source={"kind": "window", "title": "Limit Term"}), outputDir=out)
    record_for(inv, 1)
    path = inv.ok("recorder_stop")
    check(float(probe(path)["format"]["duration"]) >= 0.5, path)
    os.remove(path)
    region = {"kind": "region", "x": 0, "y": 0, "width": 320, "height": 240}
    inv.ok("recorder_start", options=screen(source=region, mic="Test-Microphone"), outputDir=out)
    record_for(inv, 1)
    inv.ok("recorder_pause")
    inv.ok("recorder_resume")
    wait_until(lambda: not segment_writers("seg002.mkv"), "the segment writing past its frames stopped")
    inv.ok("recorder_pause")
    started = inv.error("recorder_resume")
    check(re.fullmatch(r"the output of this file grew past \d+ MB and was stopped", started), started)
    err = inv.error("recorder_stop")
    fin = inv.event("recorder://finished")
    check(fin["path"] is None and fin["error"] == err, fin)
    kept = glob.glob(os.path.join(out, "Recording * (recorded parts)"))
    check(len(kept) == 1, os.listdir(out))
    m = re.fullmatch(r"the output of this file grew past (\d+) MB and was stopped "
                     r"The recorded parts are kept in (.*)\.", err)
    check(m and m.group(2) == kept[0], err)
    # What its time gave it: 512 MB and 9 MB a second (320 x 240 x 4 bytes x
    # 30 frames) for the moments it ran.
    check(512 < int(m.group(1)) < 1024, err)
    # What was recorded properly is kept, and what was written past the
    # frames is not handed on.
    names = sorted(os.listdir(kept[0]))
    check(names == ["mic.wav", "seg001.mkv"], names)
    v = [s for s in probe(os.path.join(kept[0], "seg001.mkv"))["streams"] if s["codec_type"] == "video"]
    check(len(v) == 1 and (v[0]["width"], v[0]["height"]) == (320, 240), v)
    check(not [n for n in os.listdir(out) if n.endswith(".part")], os.listdir(out))
    inv.close()


def test_sparse_segment_is_not_kept():
    # A recorder that leaves its segment a sparse file of 1 TB, which takes
    # next to no room on disk: past what its time gave it all the same, it
    # is stopped, and the part is neither joined nor kept.
    bin_dir = os.path.join(TMP, "sparsebin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "ffmpeg"), "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do out="$a"; done\n'
                'case "$out" in */seg*.mkv) echo frame=1; truncate -s 1T "$out"; read q; exit 0;; esac\n'
                f'exec {shutil.which("ffmpeg")} "$@"\n')
    os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
    inv = Invoke(VELK_BIN_DIR=bin_dir)
    out = os.path.join(TMP, "sparse")
    inv.ok("recorder_start", options=screen(mic="Test-Microphone"), outputDir=out)
    wait_until(lambda: not segment_writers("seg001.mkv"), "the sparse segment stopped")
    err = inv.error("recorder_stop")
    m = re.fullmatch(r"the output of this file grew past \d+ MB and was stopped The recorded parts are kept in (.*)\.",
                     err)
    check(m, err)
    check(sorted(os.listdir(m.group(1))) == ["mic.wav"], os.listdir(m.group(1)))
    for folder, _, names in os.walk(out):
        for n in names:
            size = os.path.getsize(os.path.join(folder, n))
            check(size < (1 << 30), f"{n}: {size} bytes published")
    inv.close()


def test_without_namespaces():
    # Where the kernel refuses user namespaces the recorder, confined by
    # Landlock alone, still reaches the display it records.
    if not can_refuse_user_namespaces():
        print("skipped test_without_namespaces: no user namespace here to refuse them in")
        return
    inv = Invoke(prefix=WITHOUT_USER_NAMESPACES)
    out = os.path.join(TMP, "landlock")
    inv.ok("recorder_start", options=screen(), outputDir=out)
    record_for(inv, 2)
    path = inv.ok("recorder_stop")
    info = probe(path)
    v = [s for s in info["streams"] if s["codec_type"] == "video"]
    check(len(v) == 1 and (v[0]["width"], v[0]["height"]) == (1920, 1080), info)
    check(float(info["format"]["duration"]) >= 1.5, info["format"])
    inv.close()


def test_capture_modes(inv):
    inv.ok("capture_start", mode="gif")
    check(inv.ok("capture_finish", index=0, rect={"x": 0, "y": 0, "width": 1920, "height": 1080}) is None, "gif")
    record_for(inv, 1.5)
    mp4 = inv.ok("recorder_stop")
    wait_until(lambda: (inv.ok("preview_info") or {}).get("kind") == "image", "the GIF's preview")
    gifs = recordings(SHOTS, "gif")
    check(gifs and os.path.basename(gifs[0]) == os.path.basename(mp4)[:-3] + "gif", gifs)
    with open(gifs[0], "rb") as f:
        head = f.read(10)
    check(head[:6] == b"GIF89a" and head[6:10] == (960).to_bytes(2, "little") + (540).to_bytes(2, "little"), head)
    check(not os.path.exists(mp4), "the MP4 of a GIF recording stays")
    prev = inv.ok("preview_info")
    check(prev["path"] == gifs[0] and (prev["width"], prev["height"]) == (960, 540), prev)

    inv.ok("capture_start", mode="record")
    inv.ok("capture_finish", index=0, rect={"x": 100, "y": 100, "width": 5, "height": 5})
    record_for(inv, 1.5)
    mp4 = inv.ok("recorder_stop")
    prev = wait_until(lambda: (lambda p: p.get("kind") == "video" and p)(inv.ok("preview_info") or {}),
                      "the video's preview")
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
    if not chosen or "test_segment_writing_past_its_frames_is_stopped" in chosen:
        test_segment_writing_past_its_frames_is_stopped()
    if not chosen or "test_sparse_segment_is_not_kept" in chosen:
        test_sparse_segment_is_not_kept()
    if not chosen or "test_without_namespaces" in chosen:
        test_without_namespaces()
    print("recording on the X desktop: ok")


try:
    main()
finally:
    for c in children:
        if c.poll() is None:
            c.kill()
    shutil.rmtree(TMP, ignore_errors=True)
