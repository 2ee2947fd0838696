#!/usr/bin/env python3
"""Real workbooks printed to PDF by LibreOffice Calc, read back by PDF to CSV,
and compared cell by cell with what the printed sheets show.

  bench/printed_workbooks.py print OUT [SHEETS_DIR]
      prints every workbook of SHEETS_DIR (default ../shared/corpus/sheets
      beside the checkout, or $VELK_SHEETS_CORPUS) to OUT/pdf, and exports
      what each sheet shows (OUT/shown), the values under it (OUT/raw) and
      an .xlsx copy that says which sheets, rows and columns are hidden
      (OUT/xlsx). Two LibreOffice runs at once, each with its own profile.
  bench/printed_workbooks.py convert OUT CSV_DIR [VELK_INVOKE]
      PDF to CSV of every OUT/pdf/*.pdf, one folder per PDF in CSV_DIR.
  bench/printed_workbooks.py score OUT CSV_DIR [BEFORE_CSV_DIR]
      the share of printed cells in the right row and column, per file and
      in all (beside BEFORE's when given), and the kinds of misses.

A cell counts as printed when its sheet, row and column are not hidden, it
lies in the sheet's print area (where one is set) and its text (spaces
aside) is in the PDF's text: a cell the printer clipped or
showed as ### is not counted. Each page of the PDF is matched with the part
of a sheet it shows: the page's first column with one of the sheet's
columns that hold something (empty columns do not print), its rows with
the sheet's rows in order (the alignment with the most cells in place). A
number read back counts when it equals the shown text read with the
decimal mark that gives the value under it.
"""
import concurrent.futures
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from collections import Counter, defaultdict

SHOWN = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1"
RAW = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1"
BOOK_EXT = (".xlsx", ".xls", ".ods")


def soffice(profile, convert_to, out_dir, files):
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", convert_to,
                    "--outdir", out_dir] + files, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def print_books(out, sheets_dir):
    books = sorted(os.path.join(sheets_dir, f) for f in os.listdir(sheets_dir) if f.endswith(BOOK_EXT))
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            jobs = [pool.submit(lambda: (soffice(a, "pdf", f"{out}/pdf", books),
                                         soffice(a, "xlsx", f"{out}/xlsx", books))),
                    pool.submit(lambda: (soffice(b, SHOWN, f"{out}/shown", books),
                                         soffice(b, RAW, f"{out}/raw", books)))]
            for j in jobs:
                j.result()


def convert(out, csv_dir, invoke):
    for name in sorted(os.listdir(f"{out}/pdf")):
        if not name.endswith(".pdf"):
            continue
        stem = name[:-4]
        dest = os.path.join(csv_dir, stem)
        os.makedirs(dest, exist_ok=True)
        for f in os.listdir(dest):
            os.remove(os.path.join(dest, f))
        req = {"tool": "pdf", "inputs": [os.path.abspath(f"{out}/pdf/{name}")],
               "options": {"op": "toSheet", "format": "csv"}, "outputDir": os.path.abspath(dest)}
        r = subprocess.run([invoke, "--wait", "enqueue_jobs", json.dumps(req)], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"{stem}: {r.stdout.strip()} {r.stderr.strip()}", file=sys.stderr)


# --- What each sheet shows, and what of it is printed ---

def col_index(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


def hidden_parts(xlsx):
    """{sheet name: (hidden, hidden rows, hidden columns)} from an .xlsx copy."""
    out = {}
    with zipfile.ZipFile(xlsx) as z:
        wb = z.read("xl/workbook.xml").decode("utf-8")
        rels = z.read("xl/_rels/workbook.xml.rels").decode("utf-8")
        targets = dict(re.findall(r'Id="([^"]+)"[^>]*Target="([^"]+)"', rels))
        targets.update({k: v for v, k in re.findall(r'Target="([^"]+)"[^>]*Id="([^"]+)"', rels)})
        for tag in re.findall(r"<sheet [^>]*>", wb):
            name = re.search(r'name="([^"]*)"', tag).group(1)
            name = name.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
            hidden = re.search(r'state="(hidden|veryHidden)"', tag) is not None
            rid = re.search(r'r:id="([^"]+)"', tag).group(1)
            path = "xl/" + targets[rid].lstrip("/").removeprefix("xl/")
            xml = z.read(path).decode("utf-8")
            rows = {int(r) - 1 for r in re.findall(r'<row [^>]*?r="(\d+)"[^>]*?hidden="(?:1|true)"', xml)}
            rows |= {int(r) - 1 for r in re.findall(r'<row [^>]*?hidden="(?:1|true)"[^>]*?r="(\d+)"', xml)}
            cols = set()
            for tag2 in re.findall(r"<col [^>]*>", xml):
                if re.search(r'hidden="(1|true)"', tag2):
                    lo = int(re.search(r'min="(\d+)"', tag2).group(1))
                    hi = int(re.search(r'max="(\d+)"', tag2).group(1))
                    cols |= set(range(lo - 1, min(hi, 1024)))
            out[name] = (hidden, rows, cols, print_areas(wb, len(out)))
    return out


def print_areas(wb, index):
    """The print areas of the sheet at `index` of workbook.xml, as
    (first row, last row, first column, last column) from 0; [] when the
    whole sheet prints."""
    areas = []
    for tag, body in re.findall(r"<definedName ([^>]*)>([^<]*)</definedName>", wb):
        if 'name="_xlnm.Print_Area"' not in tag or f'localSheetId="{index}"' not in tag:
            continue
        for c1, r1, c2, r2 in re.findall(r"\$([A-Z]+)\$(\d+):\$([A-Z]+)\$(\d+)", body):
            areas.append((int(r1) - 1, int(r2) - 1, col_index(c1), col_index(c2)))
    return areas


def squash(s):
    return re.sub(r"\s+", "", s)


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def readings(text):
    """The values a shown number may mean: commas grouping and a decimal
    point, or dots (or spaces) grouping and a decimal comma."""
    t = text.strip().replace("\u00a0", " ").replace("\u2212", "-")
    # A negative as accounts print it: (482.25) or 482.25-.
    m = re.fullmatch(r"\((.+)\)|(.+)-", t)
    if m and not t.startswith("-"):
        t = "-" + (m.group(1) or m.group(2)).strip()
    out = []
    for group, mark in ((",", "."), (".", ","), (" ", ",")):
        s = t.replace(group, "")
        if mark == ",":
            s = s.replace(",", ".")
        if re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)", s):
            out.append(float(s))
    return out


def same(got, shown, raw):
    g, s = got.strip(), shown.strip()
    # A run of spaces inside a cell prints as one wide gap: what it says
    # is the same words in the same order, each run read back as one space.
    if g == s or squash(g) == squash(s) and " " not in s or g.split() == s.split():
        return True
    if not re.fullmatch(r"-?\d+(\.\d+)?", g):
        return False
    values = readings(s)
    if not values:
        return False
    try:
        truth = float(raw)
        want = min(values, key=lambda v: abs(v - truth))
    except ValueError:
        return float(g) in values
    return float(g) == want


def sheets_of(out, stem):
    """[(sheet name, {(row, col): (shown, raw)})] of the printed sheets, in order."""
    parts = hidden_parts(f"{out}/xlsx/{stem}.xlsx")
    order = []
    with zipfile.ZipFile(f"{out}/xlsx/{stem}.xlsx") as z:
        wb = z.read("xl/workbook.xml").decode("utf-8")
        for tag in re.findall(r"<sheet [^>]*>", wb):
            order.append(re.search(r'name="([^"]*)"', tag).group(1).replace("&amp;", "&"))
    text = squash(subprocess.run(["pdftotext", f"{out}/pdf/{stem}.pdf", "-"], capture_output=True,
                                 text=True).stdout)
    sheets = []
    for name in order:
        hidden, rows, cols, areas = parts.get(name, (False, set(), set(), []))
        path = f"{out}/shown/{stem}-{name}.csv"
        if hidden or not os.path.exists(path):
            continue
        shown = read_csv(path)
        raw = read_csv(f"{out}/raw/{stem}-{name}.csv")
        cells = {}
        for r, row in enumerate(shown):
            if r in rows:
                continue
            for c, v in enumerate(row):
                if c in cols or not v.strip() or squash(v) not in text:
                    continue
                if areas and not any(r0 <= r <= r1 and c0 <= c <= c1 for r0, r1, c0, c1 in areas):
                    continue
                rv = raw[r][c] if r < len(raw) and c < len(raw[r]) else ""
                cells[(r, c)] = (v, rv)
        if cells:
            sheets.append((name, cells))
    return sheets


def pages_of(csv_dir, stem):
    folder = os.path.join(csv_dir, stem)
    if not os.path.isdir(folder):
        return []
    files = os.listdir(folder)

    def number(f):
        m = re.search(r"Page (\d+)\.csv$", f)
        return int(m.group(1)) if m else 0
    return [read_csv(os.path.join(folder, f)) for f in sorted(files, key=number) if f.endswith(".csv")]


def align(page, sheet_rows, shown_cols, k0, cells, taken=frozenset()):
    """The monotone pairing of page rows with sheet rows that puts the most
    cells in place, page column j being the sheet column shown_cols[k0 + j]:
    (hits, {(row, col) of the sheet: True}). A cell an earlier page already
    gave back (taken) is printed once, so it cannot be found again here: a
    sheet of like rows over several pages would otherwise match every page
    with its first rows."""
    def col_of(j):
        k = k0 + j
        return shown_cols[k] if 0 <= k < len(shown_cols) else None

    score = [[0] * len(sheet_rows) for _ in page]
    for i, prow in enumerate(page):
        cols = [(col_of(j), v) for j, v in enumerate(prow)]
        for k, r in enumerate(sheet_rows):
            score[i][k] = sum(1 for c, v in cols if c is not None and (r, c) in cells and (r, c) not in taken
                              and same(v, *cells[(r, c)]))
    n, m = len(page), len(sheet_rows)
    best = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        for k in range(m - 1, -1, -1):
            best[i][k] = max(best[i + 1][k], best[i][k + 1], score[i][k] + best[i + 1][k + 1])
    hits = {}
    i = k = 0
    while i < n and k < m:
        if score[i][k] and best[i][k] == score[i][k] + best[i + 1][k + 1]:
            for j, v in enumerate(page[i]):
                c = col_of(j)
                if c is not None and (sheet_rows[k], c) in cells and (sheet_rows[k], c) not in taken \
                        and same(v, *cells[(sheet_rows[k], c)]):
                    hits[(sheet_rows[k], c)] = (i, j)
            i, k = i + 1, k + 1
        elif best[i][k] == best[i + 1][k]:
            i += 1
        else:
            k += 1
    return best[0][0], hits


def kind_of_miss(shown, page_row, j):
    """Why a printed cell is not in its place in the page row it went to."""
    got = page_row[j].strip() if page_row is not None and j is not None and j < len(page_row) else ""
    s = shown.strip()
    if page_row is None:
        return "row not found"
    texts = [v.strip() for v in page_row]
    if got and s and (s in got or squash(s) in squash(got)) and got != s:
        return "joined"
    if got and s and (got in s or squash(got) in squash(s)):
        return "split"
    if s in texts:
        return "column shifted"
    if any(squash(s) in squash(v) for v in texts if v):
        return "joined, shifted"
    if got and readings(s) and re.fullmatch(r"-?\d+(\.\d+)?", got):
        return "number changed"
    if not got:
        return "cell empty"
    return "other text"


# A cell's pieces are looked for this many page rows above and under the
# row its row went to: a cell wrapped over as many printed lines.
PIECES_REACH = 12


def in_pieces(text, rows):
    """Whether a cell's text is given back in pieces: in cells of one
    column of consecutive rows (empty cells aside), two or more, which
    together say it, as a wrapped cell read as several rows is."""
    want = squash(text)
    for j in range(max((len(r) for r in rows), default=0)):
        column = [squash(r[j]) if j < len(r) else "" for r in rows]
        for a in range(len(column)):
            if not column[a] or not want.startswith(column[a]) or column[a] == want:
                continue
            got, pieces = "", 0
            for cell in column[a:]:
                if not cell:
                    continue
                got += cell
                pieces += 1
                if not want.startswith(got):
                    break
                if got == want:
                    return pieces > 1
    return False


def score_book(out, csv_dir, stem):
    sheets = sheets_of(out, stem)
    pages = pages_of(csv_dir, stem)
    total = sum(len(c) for _, c in sheets)
    found = {}  # (sheet index, row, col) -> hit
    # Where each page goes: the sheet and first shown column with the most hits.
    placed = []
    for p, page in enumerate(pages):
        votes = Counter()
        index = {}
        for s, (_, cells) in enumerate(sheets):
            cols = sorted({c for _, c in cells})
            where = defaultdict(list)
            for (r, c), (v, _) in cells.items():
                where[v.strip()].append(cols.index(c))
            index[s] = (cols, sorted({r for r, _ in cells}))
            for prow in page:
                for j, v in enumerate(prow):
                    for k in where.get(v.strip(), ())[:50]:
                        votes[(s, k - j)] += 1
        best = (0, None, None)
        for (s, k0), _ in votes.most_common(6):
            cols, rows = index[s]
            taken = {(r, c) for (si, r, c) in found if si == s}
            hits, cells_hit = align(page, rows, cols, k0, sheets[s][1], taken)
            if hits > best[0]:
                best = (hits, (s, k0), cells_hit)
        placed.append(best)
        if best[1] is not None:
            s = best[1][0]
            for key, at in best[2].items():
                found.setdefault((s,) + key, (p,) + at)
    misses = Counter()
    examples = defaultdict(list)
    unprinted = set()
    for s, (name, cells) in enumerate(sheets):
        # Which page row each sheet row went to (via any hit of that row).
        row_at = {}
        for (si, r, c), (p, i, j) in found.items():
            if si == s:
                row_at.setdefault(r, (p, i, j, c))
        for (r, c), (v, _) in cells.items():
            if (s, r, c) in found:
                continue
            at = row_at.get(r)
            if at is None:
                kind = "row not found"
                got = None
            else:
                p, i, j0, c0 = at
                _, k0 = placed[p][1]
                cols = sorted({cc for _, cc in cells})
                j = cols.index(c) - k0 if c in cols else None
                if j is not None and j < 0:
                    j = None
                row = pages[p][i]
                near = squash("".join("".join(r) for r in pages[p][max(i - 2, 0):i + 3]))
                if squash(v) not in near:
                    # Found only in pieces, over the rows around its own
                    # (a wrapped cell read as several rows): a miss.
                    if not in_pieces(v, pages[p][max(i - PIECES_REACH, 0):i + PIECES_REACH + 1]):
                        # Printed otherwise than exported (TRUE as 1, a
                        # value clipped): not a cell of the printed row.
                        unprinted.add((s, r, c))
                        continue
                    kind = "in pieces"
                else:
                    kind = kind_of_miss(v, row, j)
                got = row[j] if j is not None and j < len(row) else ""
            misses[kind] += 1
            if len(examples[kind]) < 3:
                examples[kind].append(f"{name}!{chr(65 + c) if c < 26 else c}{r + 1} {v!r} -> {got!r}")
    return len(found), total, unprinted, misses, examples


def score(out, csv_dir, before_dir=None):
    """A cell printed otherwise than exported in every run scored is left out."""
    stems = sorted(f[:-4] for f in os.listdir(f"{out}/pdf") if f.endswith(".pdf"))
    all_right = all_total = before_right = 0
    all_misses = Counter()
    for stem in stems:
        right, total, unprinted, misses, examples = score_book(out, csv_dir, stem)
        if before_dir:
            b, _, unprinted_before, _, _ = score_book(out, before_dir, stem)
            unprinted &= unprinted_before
            before_right += b
        total -= len(unprinted)
        all_right += right
        all_total += total
        all_misses.update(misses)
        line = f"{stem:28s} {right:5d}/{total:<5d} {100.0 * right / max(total, 1):5.1f} %"
        if before_dir:
            line = f"{stem:28s} {100.0 * b / max(total, 1):5.1f} % -> {100.0 * right / max(total, 1):5.1f} %  ({b} -> {right} of {total})"
        print(line)
        for kind, n in misses.most_common():
            print(f"    {n:4d} {kind}: " + "; ".join(examples[kind]))
    if before_dir:
        print(f"{'all':28s} {100.0 * before_right / max(all_total, 1):5.1f} % -> "
              f"{100.0 * all_right / max(all_total, 1):5.1f} %  ({before_right} -> {all_right} of {all_total})")
    else:
        print(f"{'all':28s} {all_right:5d}/{all_total:<5d} {100.0 * all_right / max(all_total, 1):5.1f} %")
    print("misses: " + ", ".join(f"{k} {n}" for k, n in all_misses.most_common()))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "print" and len(sys.argv) >= 3:
        default = os.environ.get("VELK_SHEETS_CORPUS", os.path.join(here, "..", "..", "shared", "corpus", "sheets"))
        print_books(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else default)
    elif cmd == "convert" and len(sys.argv) >= 4:
        convert(sys.argv[2], sys.argv[3],
                sys.argv[4] if len(sys.argv) > 4 else os.path.join(here, "..", "build", "velk-invoke"))
    elif cmd == "score" and len(sys.argv) >= 4:
        score(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
