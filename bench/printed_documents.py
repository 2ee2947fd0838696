#!/usr/bin/env python3
"""Real documents with tables printed to PDF by LibreOffice Writer, read back
by PDF to CSV, and compared cell by cell with the tables of the document.

  bench/printed_documents.py print OUT [DOCS_DIR]
      prints every document of DOCS_DIR (default ../shared/corpus/doc-tables
      beside the checkout, or $VELK_DOC_TABLES_CORPUS) to OUT/pdf, and
      exports it as HTML (OUT/html): the reference cells.
  bench/printed_documents.py convert OUT CSV_DIR [VELK_INVOKE]
      PDF to CSV of every OUT/pdf/*.pdf, one folder per PDF in CSV_DIR.
  bench/printed_documents.py score OUT CSV_DIR [BEFORE_CSV_DIR]
      the share of printed cells in the right row and column, per file and
      in all (beside BEFORE's when given), the kinds of misses, and the
      rows of text outside the tables that came back cut into columns.

Each <td> or <th> of each <table> of the HTML export is a cell, its text
with spaces collapsed (a table inside a cell is a table of its own, not
part of the cell's text); its column counts the spans of the cells before
it, rows spanned included. A cell counts as printed when its text (spaces
aside) is in the PDF's text. Each table is matched with every page, its
first column with one of the page's (the alignment with the most cells in
place), so a table over two pages and two tables on one page both count.
"""
import html.parser
import os
import re
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import printed_workbooks as pw  # noqa: E402

DOC_EXT = (".doc", ".docx", ".odt", ".rtf")


def print_docs(out, docs_dir):
    docs = sorted(os.path.join(docs_dir, f) for f in os.listdir(docs_dir) if f.endswith(DOC_EXT))
    with tempfile.TemporaryDirectory() as profile:
        pw.soffice(profile, "pdf", f"{out}/pdf", docs)
        pw.soffice(profile, "html", f"{out}/html", docs)


class Tables(html.parser.HTMLParser):
    """The tables of an HTML page: lists of rows of (column, text)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.stack = []  # open tables: {"rows": [...], "cell": [texts] or None, "spans": {col: rows left}}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.stack.append({"rows": [], "cell": None, "col": 0, "spans": {}})
        elif not self.stack:
            return
        elif tag == "tr":
            t = self.stack[-1]
            t["rows"].append([])
            t["col"] = 0
        elif tag in ("td", "th"):
            t = self.stack[-1]
            if not t["rows"]:
                t["rows"].append([])
            while t["spans"].get(t["col"], 0) > 0:
                t["col"] += 1
            t["cell"] = []
            t["at"] = t["col"]
            span = int(a.get("colspan") or 1)
            rows = int(a.get("rowspan") or 1)
            for c in range(t["col"], t["col"] + span):
                if rows > 1:
                    t["spans"][c] = rows
            t["col"] += span
        elif tag == "br" and self.stack[-1]["cell"] is not None:
            self.stack[-1]["cell"].append(" ")

    def handle_endtag(self, tag):
        if not self.stack:
            return
        t = self.stack[-1]
        if tag in ("td", "th") and t["cell"] is not None:
            t["rows"][-1].append((t["at"], re.sub(r"\s+", " ", "".join(t["cell"])).strip()))
            t["cell"] = None
        elif tag == "tr":
            # Rows spanned from above end one row nearer.
            t["spans"] = {c: n - 1 for c, n in t["spans"].items() if n > 1}
        elif tag == "table":
            self.tables.append(self.stack.pop()["rows"])

    def handle_data(self, data):
        if self.stack and self.stack[-1]["cell"] is not None:
            self.stack[-1]["cell"].append(data)


def tables_of(out, stem):
    """[(table name, {(row, col): (text, text)})] of the printed tables."""
    parser = Tables()
    with open(f"{out}/html/{stem}.html", encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    text = pw.squash(subprocess.run(["pdftotext", f"{out}/pdf/{stem}.pdf", "-"], capture_output=True,
                                    text=True).stdout)
    tables = []
    for t, rows in enumerate(parser.tables):
        cells = {}
        for r, row in enumerate(rows):
            for c, v in row:
                if v and pw.squash(v) in text:
                    cells[(r, c)] = (v, v)
        if cells:
            tables.append((f"table {t + 1}", cells))
    return tables


def score_doc(out, csv_dir, stem):
    tables = tables_of(out, stem)
    pages = pw.pages_of(csv_dir, stem)
    total = sum(len(c) for _, c in tables)
    found = {}  # (table, row, col) -> (page, page row, page column)
    for s, (_, cells) in enumerate(tables):
        cols = sorted({c for _, c in cells})
        rows = sorted({r for r, _ in cells})
        where = defaultdict(list)
        for (r, c), (v, _) in cells.items():
            where[v.strip()].append(cols.index(c))
        for p, page in enumerate(pages):
            votes = Counter()
            for prow in page:
                for j, v in enumerate(prow):
                    for k in where.get(v.strip(), ())[:50]:
                        votes[k - j] += 1
            best = (0, None)
            for k0, _ in votes.most_common(4):
                hits, cells_hit = pw.align(page, rows, cols, k0, cells)
                if hits > best[0]:
                    best = (hits, cells_hit)
            if best[1]:
                for key, at in best[1].items():
                    found.setdefault((s,) + key, (p,) + at)
    # The page rows that hold a table's cells; the others with several
    # cells are text cut into columns (or a table row with none right).
    used = {(p, i) for (p, i, _) in found.values()}
    cut = 0
    cut_examples = []
    for p, page in enumerate(pages):
        for i, prow in enumerate(page):
            if (p, i) not in used and sum(1 for v in prow if v.strip()) > 1:
                cut += 1
                if len(cut_examples) < 2:
                    cut_examples.append(",".join(prow)[:80])
    misses = Counter()
    examples = defaultdict(list)
    for s, (name, cells) in enumerate(tables):
        row_at = {}
        for (si, r, c), (p, i, j) in found.items():
            if si == s:
                row_at.setdefault(r, (p, i, j, c))
        for (r, c), (v, _) in cells.items():
            if (s, r, c) in found:
                continue
            at = row_at.get(r)
            if at is None:
                kind, got = "row not found", None
            else:
                p, i, j0, c0 = at
                row = pages[p][i]
                cols = sorted({cc for _, cc in cells})
                j = j0 + cols.index(c) - cols.index(c0)
                j = j if 0 <= j else None
                kind = pw.kind_of_miss(v, row, j)
                got = row[j] if j is not None and j < len(row) else ""
            misses[kind] += 1
            if len(examples[kind]) < 3:
                examples[kind].append(f"{name} r{r + 1}c{c + 1} {v[:40]!r} -> {(got or '')[:40]!r}")
    return len(found), total, misses, examples, cut, cut_examples


def score(out, csv_dir, before_dir=None):
    stems = sorted(f[:-4] for f in os.listdir(f"{out}/pdf") if f.endswith(".pdf"))
    all_right = all_total = before_right = all_cut = 0
    all_misses = Counter()
    for stem in stems:
        right, total, misses, examples, cut, cut_examples = score_doc(out, csv_dir, stem)
        all_right += right
        all_total += total
        all_cut += cut
        all_misses.update(misses)
        line = f"{stem:36s} {right:5d}/{total:<5d} {100.0 * right / max(total, 1):5.1f} %"
        if before_dir:
            b = score_doc(out, before_dir, stem)[0]
            before_right += b
            line = (f"{stem:36s} {100.0 * b / max(total, 1):5.1f} % -> {100.0 * right / max(total, 1):5.1f} %"
                    f"  ({b} -> {right} of {total})")
        print(line)
        for kind, n in misses.most_common():
            print(f"    {n:4d} {kind}: " + "; ".join(examples[kind]))
        if cut:
            print(f"    {cut:4d} rows outside the tables in columns: " + "; ".join(cut_examples))
    if before_dir:
        print(f"{'all':36s} {100.0 * before_right / max(all_total, 1):5.1f} % -> "
              f"{100.0 * all_right / max(all_total, 1):5.1f} %  ({before_right} -> {all_right} of {all_total})")
    else:
        print(f"{'all':36s} {all_right:5d}/{all_total:<5d} {100.0 * all_right / max(all_total, 1):5.1f} %")
    print("misses: " + ", ".join(f"{k} {n}" for k, n in all_misses.most_common())
          + f"; rows outside the tables in columns {all_cut}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "print" and len(sys.argv) >= 3:
        default = os.environ.get("VELK_DOC_TABLES_CORPUS",
                                 os.path.join(here, "..", "..", "shared", "corpus", "doc-tables"))
        print_docs(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else default)
    elif cmd == "convert" and len(sys.argv) >= 4:
        pw.convert(sys.argv[2], sys.argv[3],
                   sys.argv[4] if len(sys.argv) > 4 else os.path.join(here, "..", "build", "velk-invoke"))
    elif cmd == "score" and len(sys.argv) >= 4:
        score(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
