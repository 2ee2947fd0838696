#!/usr/bin/env python3
"""Helpers of scan_redaction.sh: scans of printed pages whose terms' places are known.

  make WORK NAME TURN DPI   -> WORK/NAME.pdf (a scan: one picture a page at DPI, the
                               printed text turned TURN degrees about the page's middle)
                               and WORK/NAME.json (the terms and, for each place one is
                               printed, its corners in points from the page's top left)
  terms                     -> the JSON list of terms to redact
  check SCAN.pdf REDACTED.pdf PLACES.json WORK
                            -> "PLACES PAINTED": the places, and those whose ink is all
                               black on the redacted page

A place is fully painted when every pixel inked on the scan inside the term's
letters (their advance, from a little above the capitals to a little below the
baseline) is black on the redacted page.
"""
import json
import math
import subprocess
import sys

SIZE = 13
# Lines of the page: the terms stand alone, start a longer word, end one,
# or are phrases and numbers as people write them.
LINES = [
    ["Dear", "Ms", "WOMBAT's", "family,", "the", "account", "of", "Hartley"],
    ["was", "closed", "on", "Monday.", "Call", "01 42 68 53 00", "for", "details."],
    ["The", "WWWMMM.ill", "file", "and", "ref", "MW4488x", "are", "kept."],
    ["Payment", "to", "IBAN", "DE89 3704 0044", "went", "through."],
    ["Ask", "Thornton", "about", "the", "Kensington", "office", "lease."],
    ["Invoice", "AX-7731", "from", "Bellweather", "Ltd", "is", "due."],
    ["Signed", "for", "the", "board", "by", "Q.", "Marchetti", "today."],
]
# Each term, and the word (or phrase) of LINES it is printed in.
TERMS = {"WOMBAT": "WOMBAT's", "WWWMMM": "WWWMMM.ill", "MW4488": "MW4488x", "Hartley": "Hartley",
         "01 42 68 53 00": "01 42 68 53 00", "DE89 3704 0044": "DE89 3704 0044", "Thornton": "Thornton",
         "Kensington": "Kensington", "AX-7731": "AX-7731", "Bellweather": "Bellweather", "Marchetti": "Marchetti"}


def postscript(turn, mark):
    """The page; with `mark`, it prints each term's start and end points (device space) instead."""
    ps = [f"306 396 translate {turn} rotate -306 -396 translate",
          f"/Helvetica findfont {SIZE} scalefont setfont"]
    for i, words in enumerate(LINES):
        ps.append(f"150 {560 - i * 24} moveto")
        for w in words:
            for term, host in TERMS.items():
                if host == w and mark:
                    ps.append(f"currentpoint transform matrix defaultmatrix itransform (S {term}|) print exch =only ( ) print =only (\\n) print")
                    ps.append(f"({term}) stringwidth rmoveto currentpoint transform matrix defaultmatrix itransform (E ) print exch =only ( ) print =only (\\n) print")
                    ps.append(f"({term}) stringwidth neg exch neg exch rmoveto")
            ps.append(f"({w} ) show")
    ps.append("showpage")
    return "\n".join(ps)


def make(work, name, turn, dpi):
    ps = f"{work}/{name}.ps"
    with open(ps, "w") as f:
        f.write(postscript(turn, True))
    out = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", "-r72", ps],
                         capture_output=True, text=True).stdout
    places, start = [], None
    for line in out.splitlines():
        if line.startswith("S "):
            term, rest = line[2:].split("|", 1)
            x, y = rest.split()
            start = (term, float(x), 792 - float(y))
        elif line.startswith("E ") and start:
            x, y = line[2:].split()
            places.append({"term": start[0], "from": [start[1], start[2]], "to": [float(x), 792 - float(y)]})
            start = None
    with open(ps, "w") as f:
        f.write(postscript(turn, False))
    png = f"{work}/{name}.png"
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", f"-r{dpi}",
                    "-g%dx%d" % (round(8.5 * dpi), round(11 * dpi)), f"-sOutputFile={png}", ps], check=True)
    subprocess.run(["img2pdf", "-o", f"{work}/{name}.pdf", png], check=True)
    with open(f"{work}/{name}.json", "w") as f:
        json.dump(places, f)


def render(pdf, work, name, dpi):
    base = f"{work}/{name}"
    subprocess.run(["pdftoppm", "-q", "-gray", "-r", str(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, base], check=True)
    data = open(base + ".pgm", "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1:]


def check(scan, redacted, places_file, work):
    dpi = 150
    places = json.load(open(places_file))
    if redacted == "-":  # the job failed: nothing painted, nothing published
        print(len(places), 0)
        return
    w, h, before = render(scan, work, "before", dpi)
    w2, h2, after = render(redacted, work, "after", dpi)
    painted = 0
    px = dpi / 72
    for p in places:
        (x0, y0), (x1, y1) = p["from"], p["to"]
        length = math.hypot(x1 - x0, y1 - y0)
        ux, uy = (x1 - x0) / length, (y1 - y0) / length
        nx, ny = uy, -ux  # towards the top of the letters (device space runs down)
        shown = True
        steps_u, steps_n = int(length * px * 2), int(SIZE * px * 2)
        for i in range(steps_u + 1):
            t = length * i / steps_u
            for j in range(steps_n + 1):
                s = -0.15 * SIZE + 0.9 * SIZE * j / steps_n
                x, y = (x0 + ux * t + nx * s) * px, (y0 + uy * t + ny * s) * px
                c, r = int(x), int(y)
                if not (0 <= c < w and 0 <= r < h):
                    continue
                if before[r * w + c] < 128 and (w2 != w or after[r * w + c] >= 60):
                    shown = False
                    break
            if not shown:
                break
        painted += shown
        if not shown:
            print(f"  shows: {p['term']}", file=sys.stderr)
    print(len(places), painted)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "terms":
        print(json.dumps(list(TERMS)))
    else:
        check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
