#!/usr/bin/env python3
"""PDF to CSV and to XLSX of every PDF of a folder (default the shared corpus
of real PDFs), one job a file, and what changed from an earlier run.

  bench/corpus_sheets.py convert OUT VELK_INVOKE [PDF_DIR]
      OUT/csv/NAME/ and OUT/xlsx/NAME/ hold each PDF's outputs, OUT/NAME.FORMAT.err
      the error text of a job that failed.
  bench/corpus_sheets.py compare BEFORE AFTER
      per PDF: the same, changed (the CSV rows that differ), failing now or no
      longer; and how many rows of more than one cell each run gave.

A failure must be the plain error text of the job, and nothing may be left in
the output folder but the published outputs.
"""
import csv
import difflib
import json
import os
import subprocess
import sys


def corpus_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("VELK_PDF_CORPUS", os.path.join(here, "..", "..", "shared", "corpus", "pdf"))


def convert(out, invoke, pdf_dir):
    for name in sorted(f for f in os.listdir(pdf_dir) if f.endswith(".pdf")):
        for fmt in ("csv", "xlsx"):
            dest = os.path.join(out, fmt, name[:-4])
            os.makedirs(dest, exist_ok=True)
            for f in os.listdir(dest):
                os.remove(os.path.join(dest, f))
            job = {"tool": "pdf", "inputs": [os.path.abspath(os.path.join(pdf_dir, name))],
                   "options": {"op": "toSheet", "format": fmt}, "outputDir": os.path.abspath(dest)}
            r = subprocess.run([invoke, "--wait", "enqueue_jobs", json.dumps(job)], capture_output=True, text=True)
            err = os.path.join(out, f"{name[:-4]}.{fmt}.err")
            state = json.loads(r.stdout.splitlines()[-1])[0]["status"] if r.returncode == 0 else {"state": "?"}
            if state.get("state") != "done":
                with open(err, "w") as f:
                    f.write(json.dumps(state) + r.stderr)
            elif os.path.exists(err):
                os.remove(err)
            left = [f for f in os.listdir(dest) if f.startswith(".")]
            if left:
                print(f"{name} {fmt}: left behind {left}")


def rows_of(folder):
    rows = []
    if not os.path.isdir(folder):
        return rows
    for f in sorted(os.listdir(folder)):
        with open(os.path.join(folder, f), encoding="utf-8-sig", newline="") as fh:
            rows += [r for r in csv.reader(fh)]
    return rows


def compare(before, after):
    names = sorted(os.listdir(os.path.join(after, "csv")))
    same = changed = 0
    cut = [0, 0]
    for name in names:
        a, b = rows_of(os.path.join(before, "csv", name)), rows_of(os.path.join(after, "csv", name))
        for k, rows in enumerate((a, b)):
            cut[k] += sum(1 for r in rows if sum(1 for c in r if c.strip()) > 1)
        errs = [os.path.exists(os.path.join(d, f"{name}.{fmt}.err")) for d in (before, after) for fmt in ("csv", "xlsx")]
        note = ""
        if errs[:2] != errs[2:]:
            note = f" errors before {errs[:2]} after {errs[2:]}"
        if a == b and not note:
            same += 1
            continue
        changed += 1
        diff = [l for l in difflib.unified_diff([",".join(r) for r in a], [",".join(r) for r in b], lineterm="", n=0)
                if not l.startswith(("---", "+++", "@@"))]
        print(f"{name}: {len(diff)} lines differ{note}")
        for l in diff[:12]:
            print("   ", l[:160])
    print(f"{same} the same, {changed} changed; rows of more than one cell: {cut[0]} before, {cut[1]} after")


if __name__ == "__main__":
    if sys.argv[1] == "convert":
        convert(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else corpus_dir())
    else:
        compare(sys.argv[2], sys.argv[3])
