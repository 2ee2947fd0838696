#!/usr/bin/env python3
"""Workbooks of the kinds people print from a spreadsheet, written as flat
ODS files with what each cell holds beside them, then printed to PDF by
LibreOffice Calc, to measure how many cells PDF to Excel/CSV gives back.

  bench/calc_workbooks.py OUT_DIR [COUNT]      writes OUT_DIR/book-NN.{fods,json,pdf}
  bench/calc_workbooks.py --score OUT_DIR CSV_DIR
      for each book-NN.json, the cells found in CSV_DIR/book-NN.csv
      at their place (row matched in order, column by index) over all cells.

Kinds: label/value sheets (values left-aligned text beside their labels),
price lists, stock lists, contact lists, schedules, marks, expenses; some
cells in Hebrew, some long enough to wrap in a wrapping column, a few
emoji. Seeded: the same books every run.
"""
import csv
import json
import os
import random
import subprocess
import sys
from xml.sax.saxutils import escape

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
{styles}
 <style:style style:name="wrap" style:family="table-cell"><style:table-cell-properties fo:wrap-option="wrap"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1">
"""
TAIL = "</table:table></office:spreadsheet></office:body></office:document>\n"

FIRST = ["Anna", "Ben", "Carla", "David", "Elif", "Farid", "Greta", "Hugo", "Ines", "Jonas", "Kenji", "Lena",
         "Marta", "Noah", "Olga", "Pablo", "Rina", "Sami", "Tara", "Yusuf"]
LAST = ["Berg", "Costa", "Dubois", "Eriksen", "Fischer", "Garcia", "Hansen", "Ivanova", "Jansen", "Kowalski",
        "Lindqvist", "Moreau", "Novak", "Okafor", "Peters", "Rossi"]
CITIES = ["Lisbon", "Oslo", "Lyon", "Graz", "Porto", "Malmo", "Gdansk", "Leeds", "Bilbao", "Turin"]
ITEMS = ["Bolt M6", "Washer", "Hinge", "Cable tie", "Bracket", "Screw 4x40", "Anchor", "Nut M8", "Spring",
         "Clamp", "Gasket", "Rivet"]
HEBREW = ["שלום עולם", "תל אביב", "חשבונית", "ירושלים", "מחיר כולל", "הזמנה חדשה"]
EMOJI = ["🍣", "🚲", "📦", "☕", "🌍"]
LONG = ["Delivered to the back entrance, signed by the night porter",
        "Awaiting the supplier's answer about the second batch of parts",
        "Paid in two instalments, the second one late by a week",
        "Customer asked for a call before the next delivery is made",
        "Returned once because the box arrived damaged in transit"]


def cell(v, wrap=False):
    style = ' table:style-name="wrap"' if wrap else ""
    if v is None:
        return "<table:table-cell/>"
    if isinstance(v, (int, float)):
        return f'<table:table-cell{style} office:value-type="float" office:value="{v}"><text:p>{v}</text:p></table:table-cell>'
    return f'<table:table-cell{style} office:value-type="string"><text:p>{escape(v)}</text:p></table:table-cell>'


def money(r):
    return round(r.uniform(1, 900), 2)


def book(kind, r):
    """(column widths in inches, rows, columns that wrap)"""
    if kind == "labels":
        labels = [("Date", "07/23/20"), ("Integer", "1"), ("English", "Hello"), ("Name", r.choice(FIRST)),
                  ("City", r.choice(CITIES)), ("Reference", f"AB-{r.randint(1000, 9999)}"),
                  ("Hebrew", r.choice(HEBREW)), ("Status", "open"), ("Note", r.choice(LONG)),
                  ("Owner", f"{r.choice(FIRST)} {r.choice(LAST)}")]
        r.shuffle(labels)
        rows = [[k, v] for k, v in labels[: r.randint(6, 10)]]
        return [1.0, 3.0], rows, {1}
    if kind == "prices":
        rows = [["Item", "Unit", "Price", "Stock"]]
        for it in r.sample(ITEMS, r.randint(6, 12)):
            rows.append([it, r.choice(["pc", "box", "kg"]), money(r), r.randint(0, 500)])
        return [1.4, 0.7, 0.9, 0.8], rows, set()
    if kind == "contacts":
        rows = [["Name", "City", "Phone", "Remark"]]
        for _ in range(r.randint(5, 10)):
            remark = r.choice(LONG) if r.random() < 0.3 else r.choice(["", "VIP", "new", r.choice(HEBREW)])
            rows.append([f"{r.choice(FIRST)} {r.choice(LAST)}", r.choice(CITIES),
                         f"+351 {r.randint(200, 999)} {r.randint(100, 999)} {r.randint(100, 999)}", remark or None])
        return [1.6, 1.0, 1.5, 2.2], rows, {3}
    if kind == "schedule":
        days = ["Mon", "Tue", "Wed", "Thu", "Fri"]
        rows = [["Time"] + days]
        for h in range(8, 8 + r.randint(5, 9)):
            rows.append([f"{h:02d}:00"] + [r.choice(["Maths", "Art", "Music", "Physics", None, "Lunch", "Sport"])
                                           for _ in days])
        return [0.7] + [1.0] * 5, rows, set()
    if kind == "marks":
        rows = [["Student", "Test 1", "Test 2", "Final", "Grade"]]
        for _ in range(r.randint(6, 12)):
            a, b, c = r.randint(40, 100), r.randint(40, 100), r.randint(40, 100)
            rows.append([f"{r.choice(FIRST)} {r.choice(LAST)}", a, b, c, r.choice(["A", "B", "C", "D"])])
        return [1.8, 0.8, 0.8, 0.8, 0.7], rows, set()
    if kind == "expenses":
        rows = [["Date", "Category", "Amount", "Comment"]]
        for d in range(r.randint(6, 11)):
            comment = r.choice(LONG) if r.random() < 0.25 else r.choice(["taxi", "lunch", r.choice(EMOJI), "hotel",
                                                                         r.choice(HEBREW)])
            rows.append([f"2024-03-{d + 1:02d}", r.choice(["Travel", "Food", "Office", "Other"]), money(r), comment])
        return [1.0, 1.1, 0.9, 2.4], rows, {3}
    raise ValueError(kind)


KINDS = ["labels", "prices", "contacts", "schedule", "marks", "expenses"]


def write(out, count):
    os.makedirs(out, exist_ok=True)
    r = random.Random(69)
    fods = []
    for n in range(count):
        kind = KINDS[n % len(KINDS)]
        widths, rows, wraps = book(kind, r)
        styles = "\n".join(
            f' <style:style style:name="co{k}" style:family="table-column"><style:table-column-properties '
            f'style:column-width="{w}in"/></style:style>' for k, w in enumerate(widths))
        body = "".join(f'<table:table-column table:style-name="co{k}"/>' for k in range(len(widths)))
        for row in rows:
            body += "<table:table-row>" + "".join(cell(v, k in wraps) for k, v in enumerate(row)) + "</table:table-row>\n"
        name = os.path.join(out, f"book-{n:02d}")
        with open(name + ".fods", "w", encoding="utf-8") as f:
            f.write(HEAD.format(styles=styles) + body + TAIL)
        with open(name + ".json", "w", encoding="utf-8") as f:
            json.dump({"kind": kind, "rows": [["" if v is None else str(v) for v in row] for row in rows]}, f,
                      ensure_ascii=False)
        fods.append(name + ".fods")
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", out] + fods, check=True,
                   stdout=subprocess.DEVNULL)


def same(a, b):
    a, b = a.strip(), b.strip()
    if a == b:
        return True
    try:
        return float(a) == float(b)
    except ValueError:
        return False


def score(out, csv_dir):
    total = right = 0
    for name in sorted(os.listdir(out)):
        if not name.endswith(".json"):
            continue
        stem = name[:-5]
        want = json.load(open(os.path.join(out, name), encoding="utf-8"))["rows"]
        path = os.path.join(csv_dir, f"{stem}.csv")
        if not os.path.exists(path):
            path = os.path.join(csv_dir, f"{stem} - Page 1.csv")
        got = list(csv.reader(open(path, encoding="utf-8-sig"))) if os.path.exists(path) else []
        book_total = book_right = 0
        at = 0
        for row in want:
            cells = [(k, v) for k, v in enumerate(row) if v]
            book_total += len(cells)
            # The first row from here on holding most of this row's cells at their place.
            best, best_at = 0, None
            for g in range(at, len(got)):
                hits = sum(1 for k, v in cells if k < len(got[g]) and same(got[g][k], v))
                if hits > best:
                    best, best_at = hits, g
            if best_at is not None:
                book_right += best
                at = best_at + 1
        total += book_total
        right += book_right
        print(f"{stem}  {json.load(open(os.path.join(out, name)))['kind']:9s} {book_right:4d}/{book_total:<4d}")
    print(f"all      {right}/{total} = {100.0 * right / max(total, 1):.1f} %")


if __name__ == "__main__":
    if sys.argv[1] == "--score":
        score(sys.argv[2], sys.argv[3])
    else:
        write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 24)
