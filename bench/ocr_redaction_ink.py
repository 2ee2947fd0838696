#!/usr/bin/env python3
"""Helpers of ocr_redaction_ink.sh.

  terms SEARCHABLE.pdf                 -> a JSON list of up to six words of its text layer
  check SEARCHABLE.pdf REDACTED.pdf TERMS-JSON WORK
                                       -> "PLACES LEFT": the places of the words, and those
                                          whose ink shows beside the black box
"""
import html
import json
import re
import subprocess
import sys

DPI = 150
WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>')


def pages(pdf):
    """[[(x0, y0, x1, y1, text), ...] per page] in points from the top left."""
    out = subprocess.run(["pdftotext", "-q", "-bbox", pdf, "-"], capture_output=True, text=True, errors="replace").stdout
    result = []
    for page in out.split("<page ")[1:]:
        result.append([(float(a), float(b), float(c), float(d), html.unescape(t)) for a, b, c, d, t in WORD.findall(page)])
    return result


def terms(pdf):
    chosen = []
    for words in pages(pdf):
        for *_, text in words:
            t = text.lower()
            if len(t) >= 4 and t.isalnum() and t.isascii() and t not in chosen:
                chosen.append(t)
    # Spread over the document: every k-th word.
    step = max(1, len(chosen) // 6)
    return chosen[::step][:6]


def render(pdf, page, work, name):
    base = f"{work}/{name}"
    subprocess.run(["pdftoppm", "-q", "-gray", "-r", str(DPI), "-f", str(page), "-l", str(page), "-singlefile", pdf, base],
                   check=True)
    data = open(base + ".pgm", "rb").read()
    # P5 header: magic, width, height, maxval, then one byte a pixel.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:]


def check(searchable, redacted, term_list, work):
    places = left = 0
    for number, words in enumerate(pages(searchable), start=1):
        hits = [w for w in words if w[4].lower() in term_list]
        if not hits:
            continue
        w, h, before = render(searchable, number, work, "before")
        w2, h2, after = render(redacted, number, work, "after")
        if (w, h) != (w2, h2):
            continue
        px = DPI / 72
        for x0, y0, x1, y1, _ in hits:
            places += 1
            band_h = (y1 - y0) * px
            r0 = max(0, int(y0 * px + band_h * 0.15))
            r1 = min(h, int(y1 * px - band_h * 0.15))
            if r1 <= r0:
                continue
            ink = lambda c: any(before[r * w + c] < 128 for r in range(r0, r1))
            black = lambda c: sum(after[r * w + c] < 60 for r in range(r0, r1)) >= 0.9 * (r1 - r0)
            gap = max(2, int(0.17 * band_h))
            c0, c1 = max(0, int(x0 * px)), min(w - 1, int(x1 * px))
            # The word's ink: out from its box until a gap as wide as a space.
            lo, hi = c0, c1
            for step, edge in ((1, c1), (-1, c0)):
                c, blank = edge + step, 0
                while 0 <= c < w and blank < gap:
                    if ink(c):
                        blank = 0
                        if step > 0:
                            hi = c
                        else:
                            lo = c
                    else:
                        blank += 1
                    c += step
            beside = sum(1 for c in range(lo, hi + 1) if ink(c) and not black(c))
            if beside >= 2:
                left += 1
    print(places, left)


if __name__ == "__main__":
    if sys.argv[1] == "terms":
        print(json.dumps(terms(sys.argv[2])))
    else:
        check(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]), sys.argv[5])
