#!/usr/bin/env python3
"""Runs every tool of velk-invoke against what a real file system does to a
program: odd names and folders, outputs that already exist or collide, output
folders that cannot take a file, jobs cancelled or killed part-way, and inputs
that change between listing and the job. Reports what each run left.

   file_system_sweep.py WORK [names,outputs,interrupt,changing] [NAME_PART]

For every run: the answer must be a plain sentence (no engine output, no C++
exception text), the process must end by itself, inputs stay byte-identical,
no existing file is replaced, and after a failure nothing is left in the
output folder, TMPDIR or the folder the run was started from. Each finding is
printed; results go to WORK/results.jsonl. Fixtures are generated into
WORK/fixtures with ps2pdf, ImageMagick, ffmpeg and LibreOffice. Uses
build/velk-invoke beside this checkout, or $VELK_INVOKE: point that at a
copy in a folder of links to build/ when the build may relink meanwhile.
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
INVOKE = os.environ.get("VELK_INVOKE", os.path.join(HERE, "..", "..", "build", "velk-invoke"))
sys.path.insert(0, HERE)
from odd_inputs_sweep import digest  # noqa: E402

FIXTURES = r'''printf '%%!PS\n/Helvetica findfont 14 scalefont setfont\n1 1 3 { 700 -20 100 { 72 exch moveto (A line of plain words on page ) show dup 3 string cvs show } for pop showpage } for\n' > p.ps
ps2pdf p.ps doc.pdf; rm p.ps
convert -size 64x48 gradient:red-blue pic.png
ffmpeg -v error -f lavfi -i testsrc=s=160x120:r=25:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest clip.mp4
ffmpeg -v error -f lavfi -i testsrc=s=320x240:r=25:d=20 -f lavfi -i sine=f=440:d=20 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest long.mp4
printf '# Title\n\nSome *text* with caf\xc3\xa9.\n' > notes.md
printf '<html><body><h1>Hi</h1><p>caf\xc3\xa9</p></body></html>' > page.html
soffice -env:UserInstallation=file://$PWD/lo --headless --convert-to 'docx:MS Word 2007 XML' page.html >/dev/null 2>&1
mv page.docx letter.docx; rm -rf page.html lo
'''

# (label, tool or "cmd:NAME", options, fixture files)
RUNS = [
    ("pdf compress", "pdf", {"op": "compress", "level": "medium"}, ["doc.pdf"]),
    ("pdf repair", "pdf", {"op": "repair"}, ["doc.pdf"]),
    ("pdf protect", "pdf", {"op": "protect", "password": "pw"}, ["doc.pdf"]),
    ("pdf split", "pdf", {"op": "split", "mode": {"kind": "every"}}, ["doc.pdf"]),
    ("pdf toImages", "pdf", {"op": "toImages", "format": "png", "dpi": 40}, ["doc.pdf"]),
    ("pdf toPdfa", "pdf", {"op": "toPdfa"}, ["doc.pdf"]),
    ("pdf ocr", "pdf", {"op": "ocr", "languages": ["eng"]}, ["doc.pdf"]),
    ("pdf toOffice", "pdf", {"op": "toOffice", "format": "docx"}, ["doc.pdf"]),
    ("pdf merge", "pdf", {"op": "merge"}, ["doc.pdf", "doc.pdf"]),
    ("pdf fromImages", "pdf", {"op": "fromImages"}, ["pic.png"]),
    ("docs md>docx", "docs", {"format": "docx"}, ["notes.md"]),
    ("docs md>pdf", "docs", {"format": "pdf"}, ["notes.md"]),
    ("docs docx>pdf", "docs", {"format": "pdf"}, ["letter.docx"]),
    ("image jpg", "image", {"format": "jpg"}, ["pic.png"]),
    # The would-be output is the input itself when both go to its folder.
    ("image png", "image", {"format": "png"}, ["pic.png"]),
    ("video mp4", "video", {"format": "mp4"}, ["clip.mp4"]),
    ("video mp3", "video", {"format": "mp3"}, ["clip.mp4"]),
    ("video webm", "video", {"format": "webm"}, ["clip.mp4"]),
    ("compress", "compress", {"mode": {"kind": "quality", "level": "medium"}}, ["clip.mp4"]),
    ("page count", "cmd:pdf_page_count", None, ["doc.pdf"]),
    ("thumbnails", "cmd:pdf_thumbnails", {"width": 80}, ["doc.pdf"]),
    ("probe", "cmd:probe_media", None, ["clip.mp4"]),
]

NAME_MAX = 255
ODD_NAMES = {
    "space": "two  words ",
    "nfc": unicodedata.normalize("NFC", "café résumé"),
    "nfd": unicodedata.normalize("NFD", "café résumé"),
    "dash": "-o",
    "dashdash": "--help",
    "quotes": "it's \"quoted\"",
    "dollar": "$HOME $(id)",
    "semicolon": "a;b; rm -f x",
    "newline": "line\nbreak",
    "percent": "100%d %s%n",
    "backslash": "back\\slash\\n",
    "glob": "*?[a]",
    "long": "L" * 200,
    "longest": "M" * (NAME_MAX - 5),
    # At NAME_MAX in bytes with multi-byte characters: an output name built
    # from them must be cut on a character boundary, keeping its suffix.
    "longest-2byte": "é" * 130,
    "longest-3byte": "日本" * 45,
    "longest-4byte": "😀" * 70,
    "longest-mixed": "Résumé 日本. " * 30,
}

# What an operation adds to the name of its output, kept whole however long the input's name.
OUTPUT_MARK = {"pdf compress": " (compressed)", "pdf repair": " (repaired)", "pdf protect": " (protected)",
               "pdf split": " (pages ", "pdf toImages": " p0", "pdf toPdfa": " (PDF-A)", "pdf ocr": " (searchable)",
               "pdf merge": " (merged)", "compress": " (compressed)"}

# Names also given as paths relative to the start folder.
RELATIVE_CASES = ("space", "dash", "dashdash", "nfd")

ENGINE_TEXT = re.compile(r"std::|what\(\)|terminate called|exception|Traceback|Segmentation|Assertion|"
                         r"^\s*(qpdf|ffmpeg|pandoc|soffice|tesseract|typst):|\n.*\n", re.I | re.M)


def tree(folder):
    """Every path under `folder` (relative), with the digest of each file."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = os.path.join(root, n)
            out[os.path.relpath(p, folder)] = None if os.path.isdir(p) and not os.path.islink(p) else digest(p)
    return out


class Sandbox:
    """Private TMPDIR, config and data folders and a start folder for runs;
    the data folder is shared by the runs of one sandbox, so a later start
    sees the record a killed run left."""

    def __init__(self, work):
        self.base = tempfile.mkdtemp(prefix="box-", dir=work)
        self.tmp, self.cwd = os.path.join(self.base, "tmp"), os.path.join(self.base, "cwd")
        for d in (self.tmp, self.cwd):
            os.makedirs(d)
        self.env = dict(os.environ, TMPDIR=self.tmp, XDG_CONFIG_HOME=self.base + "/cfg",
                        XDG_DATA_HOME=self.base + "/data", HOME=self.base + "/home")
        self.env.pop("DISPLAY", None)

    def invoke(self, cmd, args, wait=True, limit=300, read_only=None):
        argv = [INVOKE] + (["--wait"] if wait and cmd == "enqueue_jobs" else []) + [cmd, json.dumps(args)]
        env = self.env
        if read_only:
            # Root writes into a folder of mode 0555: the folder is made
            # read-only in a private mount namespace instead.
            argv = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    'mount --bind "$RO" "$RO" && mount -o remount,bind,ro "$RO" && exec "$0" "$@"'] + argv
            env = dict(env, RO=read_only)
        try:
            r = subprocess.run(argv, capture_output=True, text=True, env=env, cwd=self.cwd, timeout=limit)
        except subprocess.TimeoutExpired:
            return {"exit": "hang"}
        lines = r.stdout.splitlines()
        rec = {"exit": r.returncode, "answer": json.loads(lines[0]) if lines else None, "stderr": r.stderr[-300:]}
        if cmd == "enqueue_jobs" and len(lines) > 1:
            rec["jobs"] = [j["status"] for j in json.loads(lines[1])]
        return rec

    def leftovers(self):
        return sorted(tree(self.tmp)) + sorted("cwd/" + p for p in tree(self.cwd))

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)


def texts_of(rec):
    """Every error sentence of a run."""
    out = []
    if rec.get("exit") not in (0, None) and isinstance(rec.get("answer"), str):
        out.append(rec["answer"])
    for s in rec.get("jobs", []):
        if s.get("state") == "failed":
            out.append(s.get("error") or "")
    return out


def findings(rec, before_inputs, before_out, out_dir, box, expect_ok=True, mark=None):
    """What is wrong with one finished run."""
    bad = []
    if rec.get("exit") == "hang":
        return ["hang"]
    if rec["exit"] not in (0, 1):
        bad.append(f"exit {rec['exit']}: {rec['stderr'][-200:]}")
    for t in texts_of(rec):
        if not t.strip() or ENGINE_TEXT.search(t) or len(t) > 400:
            bad.append("not a plain sentence: " + t[:300])
    failed = rec["exit"] != 0 or any(s.get("state") != "done" for s in rec.get("jobs", []))
    if failed and expect_ok:
        bad.append("failed: " + "; ".join(texts_of(rec))[:300])
    if not failed and not expect_ok:
        bad.append("expected a refusal, got " + json.dumps(rec.get("jobs") or rec.get("answer"))[:200])
    for p, d in before_inputs.items():
        if digest(p) != d:
            bad.append("input changed: " + os.path.basename(p))
    if out_dir and os.path.isdir(out_dir):
        now = tree(out_dir)
        for p, d in before_out.items():
            if now.get(p, "gone") != d:
                bad.append("existing file replaced or removed: " + p)
        new = [p for p in now if p not in before_out]
        if any(re.search(r"\.[0-9a-f]{32}\.part$", p) for p in new):
            bad.append("part file left: " + repr(new))
        if failed and new:
            bad.append("left in output folder after failure: " + repr(new))
        outs = [o for s in rec.get("jobs", []) for o in s.get("outputs", [])]
        for o in outs:
            if not os.path.isfile(o) or os.path.getsize(o) == 0:
                bad.append("output missing or empty: " + repr(o))
            name = os.path.basename(o)
            try:
                name.encode()
            except UnicodeEncodeError:
                bad.append("output name splits a character: " + repr(name))
            if mark and mark not in name:
                bad.append(f"output name lost {mark!r}: " + repr(name))
    left = box.leftovers()
    if left:
        bad.append("left in TMPDIR/start folder: " + repr(left[:5]))
    return bad


def run_tool(box, tool, options, inputs, out_dir, expect_ok=True, relative=False, read_only=None, mark=None):
    before_inputs = {p: digest(p) for p in inputs}
    before_out = tree(out_dir) if os.path.isdir(out_dir) else {}
    shown = [os.path.relpath(p, box.cwd) if relative else p for p in inputs]
    if tool.startswith("cmd:"):
        rec = box.invoke(tool[4:], dict(options or {}, path=shown[0]))
        rec["jobs"] = []
    else:
        rec = box.invoke("enqueue_jobs", {"tool": tool, "inputs": shown, "options": options, "outputDir": out_dir},
                         read_only=read_only)
    return rec, findings(rec, before_inputs, before_out, out_dir, box, expect_ok, mark)


class Report:
    def __init__(self, work):
        self.file = open(os.path.join(work, "results.jsonl"), "a")
        self.faults = 0

    def add(self, section, case, label, rec, bad):
        self.file.write(json.dumps({"section": section, "case": case, "run": label, "rec": rec, "bad": bad},
                                   default=str) + "\n")
        self.file.flush()
        if bad:
            self.faults += 1
            print(f"{section:9} {case!r:24} {label:16} " + " | ".join(bad), flush=True)


def place(fix, names, folder):
    """Copies fixtures into `folder` under the given names; the paths."""
    os.makedirs(folder, exist_ok=True)
    out = []
    for src, name in names:
        dst = os.path.join(folder, name)
        if not os.path.exists(dst):
            shutil.copyfile(os.path.join(fix, src), dst)
        out.append(dst)
    return out


def cut(text, size):
    """The longest start of `text` within `size` bytes of UTF-8."""
    return text.encode()[:size].decode(errors="ignore")


def named(fixture, stem):
    ext = os.path.splitext(fixture)[1]
    return cut(stem, NAME_MAX - len(ext.encode())) + ext


def second(odd):
    """The name of a second input beside `odd`, within NAME_MAX."""
    return cut(odd, NAME_MAX - 12) + " 2"


# ---- sections ---------------------------------------------------------------

def sweep_names(work, fix, report, only):
    for case, odd in ODD_NAMES.items():
        if only not in case:
            continue
        box = Sandbox(work)
        try:
            # The odd name is the folder, the file and the output folder at once,
            # unless the whole path would pass PATH_MAX.
            folder = os.path.join(box.base, odd if len(odd.encode()) < 100 else "in")
            out = os.path.join(box.base, "out " + cut(odd, 100))
            for label, tool, options, files in RUNS:
                if only and only not in case:
                    continue
                inputs = place(fix, [(f, named(f, odd if i == 0 else second(odd))) for i, f in enumerate(files)],
                               folder)
                os.makedirs(out, exist_ok=True)
                rec, bad = run_tool(box, tool, options, inputs, out, mark=OUTPUT_MARK.get(label))
                report.add("names", case, label, rec, bad)
            # The same names given relative to the start folder: "-o.pdf" must
            # reach every engine as a file, never as an option.
            rel = os.path.join(box.cwd)
            for label, tool, options, files in RUNS if case in RELATIVE_CASES else []:
                inputs = place(fix, [(f, named(f, odd if i == 0 else second(odd))) for i, f in enumerate(files)], rel)
                before = set(os.listdir(rel))
                rec, bad = run_tool(box, tool, options, inputs, out, relative=True)
                bad = [b for b in bad if not b.startswith("left in TMPDIR/start folder")]
                extra = set(os.listdir(rel)) - before
                if extra:
                    bad.append("new files in start folder: " + repr(sorted(extra)))
                for p in inputs:
                    os.unlink(p)
                report.add("names-rel", case, label, rec, bad)
            shutil.rmtree(out, ignore_errors=True)
        finally:
            box.close()
    # A folder path near PATH_MAX.
    if only in "deep":
        box = Sandbox(work)
        try:
            deep = box.base
            while len(deep) < 4096 - 300:
                deep = os.path.join(deep, "d" * 200)
            for label, tool, options, files in RUNS:
                inputs = place(fix, [(f, named(f, "x" if i == 0 else "y")) for i, f in enumerate(files)], deep)
                rec, bad = run_tool(box, tool, options, inputs, deep)
                report.add("names", "deep path", label, rec, bad)
                for p in glob.glob(os.path.join(glob.escape(deep), "*")):
                    if os.path.basename(p) not in ("x.pdf", "y.pdf"):
                        os.unlink(p)
        finally:
            box.close()
    # Inputs reached through links: the link and its target stay as they were.
    box = Sandbox(work)
    try:
        real = os.path.join(box.base, "real")
        links = os.path.join(box.base, "links")
        os.makedirs(links)
        for label, tool, options, files in RUNS:
            if only and only not in "symlink":
                break
            inputs = place(fix, [(f, named(f, "t" if i == 0 else "u")) for i, f in enumerate(files)], real)
            linked = []
            for p in inputs:
                l = os.path.join(links, "link to " + os.path.basename(p))
                if not os.path.lexists(l):
                    os.symlink(p, l)
                linked.append(l)
            out = os.path.join(box.base, "out")
            os.makedirs(out, exist_ok=True)
            before_links = {l: os.readlink(l) for l in linked}
            rec, bad = run_tool(box, tool, options, linked, out)
            for l, t in before_links.items():
                if not os.path.islink(l) or os.readlink(l) != t:
                    bad.append("link replaced: " + l)
            report.add("names", "symlink", label, rec, bad)
    finally:
        box.close()


def sweep_outputs(work, fix, report, only):
    box = Sandbox(work)
    try:
        for label, tool, options, files in RUNS:
            if tool.startswith("cmd:") or (only and only not in label):
                continue
            # Run twice into the input's own folder: the second run meets the
            # first run's outputs and the inputs themselves under taken names.
            folder = os.path.join(box.base, "same " + label)
            inputs = place(fix, [(f, named(f, "a" if i == 0 else "b")) for i, f in enumerate(files)], folder)
            for n in (1, 2):
                rec, bad = run_tool(box, tool, options, inputs, folder)
                report.add("outputs", f"into input folder #{n}", label, rec, bad)
            # The same input twice in one batch, and two inputs of one stem.
            folder = os.path.join(box.base, "twice " + label)
            inputs = place(fix, [(files[0], named(files[0], "a"))], folder)
            other = place(fix, [(files[0], named(files[0], "a"))], os.path.join(folder, "sub"))
            out = os.path.join(box.base, "twice-out " + label)
            os.makedirs(out)
            rec, bad = run_tool(box, tool, options, inputs * 2 + other, out)
            outs = [o for s in rec.get("jobs", []) for o in s.get("outputs", [])]
            if len(set(outs)) != len(outs):
                bad.append("two jobs gave one output name: " + repr(outs))
            report.add("outputs", "same name in batch", label, rec, bad)
            # Output folders that cannot take a file.
            as_file = os.path.join(box.base, "a file " + label)
            open(as_file, "w").write("keep me")
            missing = os.path.join(box.base, "missing " + label, "deeper")
            ro = os.path.join(box.base, "ro " + label)
            os.makedirs(ro)
            os.chmod(ro, 0o555)
            for case, out, ok in (("output is a file", as_file, False), ("output missing", missing, True),
                                  ("output read-only", ro, False)):
                rec, bad = run_tool(box, tool, options, inputs, out, expect_ok=ok,
                                    read_only=ro if case == "output read-only" and os.geteuid() == 0 else None)
                if case == "output is a file" and open(as_file).read() != "keep me":
                    bad.append("the file named as output folder changed")
                report.add("outputs", case, label, rec, bad)
            os.chmod(ro, 0o755)
    finally:
        box.close()


def sweep_interrupt(work, fix, report, only):
    """Cancels at the first progress event and at a later one, then kills the
    process with SIGTERM and SIGKILL part-way; a new start must leave nothing."""
    import stdio_client
    slow = [r for r in RUNS if r[0] in ("pdf toPdfa", "pdf ocr", "pdf toOffice", "docs docx>pdf", "docs md>pdf",
                                        "pdf split", "pdf toImages", "video webm", "compress", "pdf compress")]
    for label, tool, options, files in slow:
        if only and only not in label:
            continue
        src = ["long.mp4" if f == "clip.mp4" else f for f in files]
        for how in ("cancel at start", "cancel at progress", "cancel_all", "SIGTERM", "SIGKILL"):
            box = Sandbox(work)
            try:
                folder = os.path.join(box.base, "in")
                inputs = place(fix, [(f, named(f, "in")) for f in src], folder)
                out = os.path.join(box.base, "out")
                os.makedirs(out)
                before = {p: digest(p) for p in inputs}
                env = {k: box.env[k] for k in ("TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME")}
                children = []
                inv = stdio_client.Invoke(os.path.dirname(INVOKE), box.base, children, **env)
                ids = inv.ok("enqueue_jobs", tool=tool, inputs=inputs, options=options, outputDir=out)
                job = ids[0] if isinstance(ids, list) else None
                seen = None
                if how == "cancel at start":
                    inv.ok("cancel_job", id=job)
                else:
                    # Waits for work to be on disk: a part file or a work folder,
                    # or the end of the job.
                    end = time.monotonic() + 300
                    while time.monotonic() < end:
                        seen = [p for p in glob.glob(out + "/.*.part") + glob.glob(box.tmp + "/velk-work-*")]
                        states = [j["status"]["state"] for j in inv.ok("list_jobs")]
                        if seen or states and states[0] in ("done", "failed", "cancelled"):
                            break
                        time.sleep(0.02)
                    if how == "cancel at progress":
                        inv.ok("cancel_job", id=job)
                    elif how == "cancel_all":
                        inv.ok("cancel_all")
                    else:
                        inv.p.send_signal(signal.SIGTERM if how == "SIGTERM" else signal.SIGKILL)
                bad = []
                if how.startswith("SIG"):
                    try:
                        inv.p.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        bad.append("did not end on " + how)
                        inv.p.kill()
                    # A new start sweeps what a dead run left.
                    rec = box.invoke("list_jobs", {})
                    if rec["exit"] != 0:
                        bad.append("next start failed")
                    # Nothing of the killed run may still be running: an
                    # engine's own children name the sandbox in their arguments.
                    alive = subprocess.run(["pgrep", "-af", box.base], capture_output=True, text=True).stdout
                    alive = [l for l in alive.splitlines() if "pgrep" not in l]
                    if alive:
                        bad.append("still running after the next start: " + repr(alive[:2]))
                else:
                    final = None
                    end = time.monotonic() + 300
                    while time.monotonic() < end and not final:
                        st = [j["status"] for j in inv.ok("list_jobs") if j["id"] == job]
                        if st and st[0]["state"] in ("done", "failed", "cancelled"):
                            final = st[0]
                        else:
                            time.sleep(0.05)
                    if not final:
                        bad.append("job did not end after cancel")
                    elif final["state"] == "failed" and final.get("error") != "Cancelled":
                        # An engine that saw the token first ends "failed" with
                        # the text "Cancelled", which the page reads as cancelled.
                        bad.append("failed instead of cancelled: " + final.get("error", ""))
                    # Waits for the cancelled job's engines to be gone, then ends the session.
                    inv.p.stdin.close()
                    inv.p.wait(timeout=120)
                    if final and final["state"] == "done":
                        how += " (too late: done)"
                for p, d in before.items():
                    if digest(p) != d:
                        bad.append("input changed")
                # Outputs already published stay (the earlier pages of a split,
                # say); what is left must be whole: no part file, nothing empty.
                published = sorted(os.listdir(out))
                left = [p for p in published if p.endswith(".part") or os.path.getsize(os.path.join(out, p)) == 0]
                if left:
                    bad.append("left in output: " + repr(left))
                lt = box.leftovers()
                if lt:
                    bad.append("left in TMPDIR: " + repr(lt[:5]))
                report.add("interrupt", how, label, {"seen": seen, "published": published}, bad)
            finally:
                for c in children:
                    if c.poll() is None:
                        c.kill()
                box.close()


def sweep_changing(work, fix, report, only):
    """Inputs deleted, truncated or replaced by a folder after enqueue_jobs
    accepted them and before their job starts: a batch of several jobs for one
    tool keeps the last waiting while the first ones run."""
    import stdio_client
    for label, tool, options, files in RUNS:
        if tool.startswith("cmd:") or len(files) > 1 or (only and only not in label):
            continue
        for how in ("deleted", "truncated", "emptied", "made a folder"):
            box = Sandbox(work)
            children = []
            try:
                folder = os.path.join(box.base, "in")
                inputs = place(fix, [(files[0], named(files[0], f"in{i}")) for i in range(8)], folder)
                out = os.path.join(box.base, "out")
                os.makedirs(out)
                env = {k: box.env[k] for k in ("TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME")}
                inv = stdio_client.Invoke(os.path.dirname(INVOKE), box.base, children, **env)
                victim = inputs[-1]
                ids = inv.ok("enqueue_jobs", tool=tool, inputs=inputs, options=options, outputDir=out)
                if how == "deleted":
                    os.unlink(victim)
                elif how == "truncated":
                    size = os.path.getsize(victim)
                    os.truncate(victim, size // 2)
                elif how == "emptied":
                    os.truncate(victim, 0)
                else:
                    os.unlink(victim)
                    os.mkdir(victim)
                final = {}
                end = time.monotonic() + 600
                while time.monotonic() < end and len(final) < len(ids):
                    for j in inv.ok("list_jobs"):
                        if j["status"]["state"] in ("done", "failed", "cancelled"):
                            final[j["id"]] = j["status"]
                    time.sleep(0.1)
                inv.p.stdin.close()
                inv.p.wait(timeout=120)
                last = final.get(ids[-1], {})
                bad = []
                if last.get("state") == "failed":
                    t = last.get("error", "")
                    if not t.strip() or ENGINE_TEXT.search(t) or len(t) > 400:
                        bad.append("not a plain sentence: " + t[:300])
                    want = os.path.join(out, "in7")
                    mine = [p for p in os.listdir(out) if p.startswith("in7")]
                    if mine:
                        bad.append("left in output after failure: " + repr(mine))
                elif (how in ("deleted", "made a folder") or how == "emptied" and tool != "docs") and \
                        last.get("state") == "done":
                    # An empty text file is an empty document, not a fault.
                    bad.append("done from a missing input: " + repr(last.get("outputs")))
                if not last:
                    bad.append("job did not end")
                parts = [p for p in os.listdir(out) if p.endswith(".part")]
                if parts:
                    bad.append("part files left: " + repr(parts))
                lt = box.leftovers()
                if lt:
                    bad.append("left in TMPDIR: " + repr(lt[:5]))
                report.add("changing", how, label, {"last": last}, bad)
            finally:
                for c in children:
                    if c.poll() is None:
                        c.kill()
                box.close()


SECTIONS = {"names": sweep_names, "outputs": sweep_outputs, "interrupt": sweep_interrupt,
            "changing": sweep_changing}


def main():
    work = os.path.abspath(sys.argv[1])
    sections = sys.argv[2].split(",") if len(sys.argv) > 2 else list(SECTIONS)
    only = sys.argv[3] if len(sys.argv) > 3 else ""
    fix = os.path.join(work, "fixtures")
    if not os.path.isdir(fix):
        os.makedirs(fix)
        subprocess.run(["bash", "-c", FIXTURES], cwd=fix, check=True)
    report = Report(work)
    for s in sections:
        SECTIONS[s](work, fix, report, only)
    print(f"{report.faults} runs with findings", flush=True)


if __name__ == "__main__":
    main()
