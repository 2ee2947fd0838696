#!/usr/bin/env python3
"""Runs every PDF operation and PDF command of velk-invoke over every file of
the real-world corpus and reports what each run left.

   pdf_corpus_sweep.py WORK [CORPUS] [OP_PART] [FILE_PART]

Each run must succeed or fail with a plain sentence, end by itself, leave its
input as it was, and leave nothing in the output folder after a failure (no
part file ever) nor anything in TMPDIR or the start folder. Findings are
printed; every run goes to WORK/corpus.jsonl, and a table of refusals by file
to stdout, next to what `qpdf --check` and pdftoppm make of that file, so a
file the engines read but the program refuses stands out. CORPUS defaults to
../shared/corpus/pdf beside this checkout. Uses build/velk-invoke, or
$VELK_INVOKE.
"""
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from file_system_sweep import Sandbox, run_tool  # noqa: E402

# Passwords of the corpus's protected files, by name part.
PASSWORDS = {"20-pages": "user", "enc-": "view"}

# (label, tool or "cmd:NAME", options, inputs: "f" the corpus file, "m" a plain one-page file)
OPS = [
    ("merge", "pdf", {"op": "merge"}, "fm"),
    ("split", "pdf", {"op": "split", "mode": {"kind": "everyN", "n": 2}}, "f"),
    ("compress", "pdf", {"op": "compress", "level": "medium"}, "f"),
    ("compress dpi", "pdf", {"op": "compress", "level": "low", "dpi": 72}, "f"),
    ("pages", "pdf", {"op": "pages", "pages": [{"page": 1, "rotate": 90}]}, "f"),
    ("toImages", "pdf", {"op": "toImages", "format": "jpg", "dpi": 36}, "f"),
    ("protect", "pdf", {"op": "protect", "password": "pw"}, "f"),
    ("unlock", "pdf", {"op": "unlock", "password": "PASSWORD"}, "f"),
    ("fill", "pdf", {"op": "fill", "spec": {"texts": [{"page": 1, "x": 0.1, "y": 0.1, "text": "Hello",
                                                       "size": 12, "color": "#000000"}]}}, "f"),
    ("stamp", "pdf", {"op": "stamp", "spec": {"pageNumbers": {"format": "{n}"}, "header": "Top",
                                              "watermark": {"text": "DRAFT"}}}, "f"),
    ("toOffice", "pdf", {"op": "toOffice", "format": "docx"}, "f"),
    ("redact", "pdf", {"op": "redact", "terms": ["the"]}, "f"),
    ("repair", "pdf", {"op": "repair"}, "f"),
    ("crop", "pdf", {"op": "crop", "margins": [5, 5, 5, 5]}, "f"),
    ("toSheet", "pdf", {"op": "toSheet", "format": "xlsx"}, "f"),
    ("toPdfa", "pdf", {"op": "toPdfa"}, "f"),
    ("toSlides", "pdf", {"op": "toSlides"}, "f"),
    ("compare", "pdf", {"op": "compare"}, "fm"),
    ("ocr", "pdf", {"op": "ocr", "languages": ["eng"], "alsoText": True}, "f"),
    ("page count", "cmd:pdf_page_count", None, "f"),
    ("thumbnails", "cmd:pdf_thumbnails", {"width": 60}, "f"),
    ("form fields", "cmd:pdf_form_fields", None, "f"),
]
# OCR reads every page at full size: a few files show it.
SLOW = {"ocr"}
SLOW_FILES = {"minimal.pdf", "11-pages.pdf", "bad-jpeg.pdf", "empty.pdf", "20-pages.pdf", "pages-loop.pdf",
              "damaged-stream.pdf", "issue-146.pdf"}


def engines_read(path):
    """What qpdf and pdftoppm make of the file: "ok", "warn" or "fail" each."""
    q = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    with tempfile.TemporaryDirectory() as d:
        t = subprocess.run(["pdftoppm", "-r", "10", "-f", "1", "-l", "1", "-png", path, os.path.join(d, "p")],
                           capture_output=True, text=True)
    pw = subprocess.run(["qpdf", "--requires-password", path], capture_output=True).returncode
    return {"qpdf": {0: "ok", 3: "warn"}.get(q.returncode, "fail"), "password": pw == 0,
            "pdftoppm": "ok" if t.returncode == 0 else "fail"}


def one(work, corpus, name, label, tool, options, kinds, minimal):
    box = Sandbox(work)
    try:
        path = os.path.join(corpus, name)
        opts = json.loads(json.dumps(options)) if options else options
        if opts and opts.get("password") == "PASSWORD":
            opts["password"] = next((p for k, p in PASSWORDS.items() if k in name), "none")
        inputs = [path if k == "f" else minimal for k in kinds]
        out = os.path.join(box.base, "out")
        os.makedirs(out)
        rec, bad = run_tool(box, tool, opts, inputs, out)
        errors = [b[len("failed: "):] for b in bad if b.startswith("failed: ")]
        bad = [b for b in bad if not b.startswith("failed: ")]
        return {"file": name, "run": label, "rec": rec, "bad": bad, "refused": errors[0] if errors else None}
    finally:
        box.close()


def main():
    work = os.path.abspath(sys.argv[1])
    corpus = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else
                             os.path.join(HERE, "..", "..", "..", "shared", "corpus", "pdf"))
    op_part = sys.argv[3] if len(sys.argv) > 3 else ""
    file_part = sys.argv[4] if len(sys.argv) > 4 else ""
    os.makedirs(work, exist_ok=True)
    minimal = os.path.join(corpus, "minimal.pdf")
    names = sorted(n for n in os.listdir(corpus) if n.endswith(".pdf") and file_part in n)
    read = {n: engines_read(os.path.join(corpus, n)) for n in names}
    jobs = [(n, *op) for op in OPS if op_part in op[0] for n in names if op[0] not in SLOW or n in SLOW_FILES]
    faults = 0
    refused = collections.defaultdict(dict)
    with open(os.path.join(work, "corpus.jsonl"), "a") as log, \
            concurrent.futures.ThreadPoolExecutor(int(os.environ.get("SWEEP_JOBS", "2"))) as pool:
        for r in pool.map(lambda j: one(work, corpus, *j, minimal), jobs):
            log.write(json.dumps(r, default=str) + "\n")
            log.flush()
            if r["bad"]:
                faults += 1
                print(f"{r['file']:34} {r['run']:12} " + " | ".join(r["bad"]), flush=True)
            if r["refused"]:
                refused[r["file"]][r["run"]] = r["refused"]
    print("\nrefusals (file: qpdf --check / pdftoppm / password):")
    for n in names:
        if refused.get(n):
            e = read[n]
            print(f"{n} [{e['qpdf']}/{e['pdftoppm']}{'/password' if e['password'] else ''}]")
            for run, text in sorted(refused[n].items()):
                print(f"    {run:12} {text[:160]}")
    print(f"{faults} runs with findings", flush=True)


if __name__ == "__main__":
    main()
