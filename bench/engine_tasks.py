#!/usr/bin/env python3
"""The most tasks (processes and their threads) each engine's run holds at
once in its heaviest modes, through velk-invoke as a person starts them:
the figures each engine row's bound on tasks is made from
(src/sandbox/engine_table.cpp). A run is a process group under velk-invoke;
it is named by the program that leads it.

usage: bench/engine_tasks.py [BUILD_DIR]      (default: build)"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "corpus", "pdf")


def stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        s = f.read()
    rest = s[s.rfind(")") + 2:].split()
    return s[s.index("(") + 1:s.rfind(")")], int(rest[1]), int(rest[2])  # name, ppid, pgid


def runs_below(root):
    """{pgid: (leader's name, tasks, processes)} for the process groups below `root`."""
    procs = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                procs[int(p)] = stat(p)
            except (OSError, ValueError, IndexError):
                pass
    below, todo = set(), [root]
    while todo:
        x = todo.pop()
        for pid, (_, ppid, _) in procs.items():
            if ppid == x and pid not in below:
                below.add(pid)
                todo.append(pid)
    runs = {}
    for pid in below:
        name, _, pgid = procs[pid]
        if name in ("velk-guard", "velk-invoke"):  # the program's own
            continue
        try:
            tasks = len(os.listdir(f"/proc/{pid}/task"))
        except OSError:
            continue
        leader = procs.get(pgid, (name,))[0]
        n, t, c = runs.get(pgid, (leader, 0, 0))
        runs[pgid] = (n, t + tasks, c + 1)
    return runs


def measure(label, tool, inputs, options, out):
    request = {"tool": tool, "inputs": inputs, "options": options, "outputDir": out}
    p = subprocess.Popen([os.path.join(BUILD, "velk-invoke"), "--wait", "enqueue_jobs", json.dumps(request)],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    peaks = {}
    while p.poll() is None:
        for name, tasks, count in runs_below(p.pid).values():
            t, c = peaks.get(name, (0, 0))
            peaks[name] = (max(t, tasks), max(c, count))
        time.sleep(0.002)
    said = p.stdout.read().strip().splitlines()
    ok = any('"done"' in line for line in said)
    for name, (t, c) in sorted(peaks.items()):
        print(f"{label:38s} {name:16s} tasks {t:5d}  processes {c:3d}  {'done' if ok else 'FAILED: ' + said[-1][:80]}")


def main():
    work = tempfile.mkdtemp(prefix="velk-engine-tasks-")
    out = os.path.join(work, "out")
    os.makedirs(out)
    ffmpeg = os.path.join(BUILD, "ffmpeg")
    for name, size, seconds in (("hd.mkv", "1920x1080", 1), ("uhd.mkv", "3840x2160", 0.5)):
        subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=s={size}:r=30:d={seconds}",
                        "-f", "lavfi", "-i", f"sine=d={seconds}", "-c:v", "ffv1", "-c:a", "flac", "-shortest",
                        os.path.join(work, name)], check=True)
    print(f"{os.cpu_count()} cores, load {open('/proc/loadavg').read().split()[0]}")
    for clip in ("hd.mkv", "uhd.mkv"):
        src = [os.path.join(work, clip)]
        rate = {"mode": "bitrate", "kbps": 3000}
        measure(f"{clip} AV1 at a bit rate", "video", src, {"format": "mkv", "codec": "av1", "quality": rate}, out)
        measure(f"{clip} AV1 at a quality", "video", src, {"format": "mkv", "codec": "av1"}, out)
        measure(f"{clip} VP9 at a bit rate", "video", src, {"format": "webm", "quality": rate}, out)
        measure(f"{clip} H.264 at a bit rate", "video", src, {"format": "mp4", "quality": rate}, out)
    text = os.path.join(work, "letter.doc")
    with open(text, "w") as f:
        for i in range(20000):
            f.write(f"Line {i} of a long letter.\n")
    md = os.path.join(work, "notes.md")
    with open(md, "w") as f:
        f.write("".join(f"# Part {i}\n\nSome *text* and a [link](https://example.org).\n\n" for i in range(2000)))
    measure("letter.doc to PDF", "docs", [text], {"format": "pdf"}, out)
    measure("notes.md to DOCX", "docs", [md], {"format": "docx"}, out)
    pdfs = sorted(os.path.join(CORPUS, n) for n in os.listdir(CORPUS)) if os.path.isdir(CORPUS) else []
    # One of many pages, which go to the helpers and Tesseract side by side.
    big = os.path.join(CORPUS, "page-labels-and-outlines.pdf") if pdfs else None
    if big:
        measure("30 pages to PNG at 150 dpi", "pdf", [big], {"op": "toImages", "format": "png", "dpi": 150},
                out)
        measure("30 pages to PDF/A", "pdf", [big], {"op": "toPdfa"}, out)
        measure("30 pages made searchable", "pdf", [big], {"op": "ocr", "languages": ["eng"]}, out)
    else:
        print("no corpus beside the clone: the PDF rows are not measured")
    subprocess.run(["rm", "-rf", work])


main()
