#!/usr/bin/env python3
"""Documents of business tables written from data made up here, so every
cell's truth is known, for bench/printed_documents.py to print and score:
several tables on a page with their columns at different places (ruled,
unruled, rules across only, one of each), cells wrapped over several lines
with the row's other values at the top, middle or bottom, invoices with a
details table above their items, bank statements, forms, a page of running
text between tables.

  bench/printed_layouts.py write OUT
      writes OUT/*.html and converts each to OUT/*.odt with LibreOffice;
      then `bench/printed_documents.py print PRINTED OUT` and on as usual.
"""
import os
import random
import subprocess
import sys
import tempfile
from html import escape

WORDS = ("delivery installation annual service contract spare parts hourly rate consulting travel expenses "
         "licence renewal support plan material cost freight insurance storage fee cleaning maintenance "
         "inspection report training session hardware software upgrade meeting room catering printing "
         "paper stock cable trays mounting kit warranty extension remote access backup review").split()
NAMES = ("Anna Berg", "Jonas Weber", "Maria Rossi", "Luis Gomez", "Chen Wei", "Olga Petrova", "Ahmed Said",
         "Eva Novak", "Tom Baker", "Ines Costa", "Kai Larsen", "Nora Haddad")
CITIES = ("Oslo", "Lyon", "Porto", "Gdansk", "Leeds", "Graz", "Turku", "Bilbao", "Utrecht", "Brno")


def phrase(rng, lo, hi):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi))).capitalize()


def amount(rng, lo=1, hi=5000):
    return f"{rng.uniform(lo, hi):,.2f}"


STYLES = {
    "unruled": '<table cellpadding="3" cellspacing="0" border="0"',
    "ruled": '<table cellpadding="3" cellspacing="0" border="1"',
    # A rule over the heading and under every row, none down, the cells
    # padded as Writer pads them (a border set on each cell in CSS would
    # leave none, and the text of one cell would touch the next's).
    "across": '<table cellpadding="3" cellspacing="0" border="1" rules="rows" frame="hsides"',
}


def table(rows, style, widths=None, valign=None, head=True):
    out = [STYLES[style] + ">"]
    if widths:
        out.append("".join(f'<col width="{w}">' for w in widths))
    for r, row in enumerate(rows):
        tag = "th" if head and r == 0 else "td"
        cells = []
        for c, v in enumerate(row):
            align = ' align="right"' if r > 0 and v[:1].isdigit() or v.startswith("(") and v[1:2].isdigit() else ""
            va = f' valign="{valign}"' if valign and r > 0 else ""
            cells.append(f"<{tag}{align}{va}>{escape(v)}</{tag}>")
        out.append("<tr>" + "".join(cells) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def two_tables(rng, first, second):
    staff = [["Name", "City", "Days", "Per person"]] + [
        [rng.choice(NAMES), rng.choice(CITIES), str(rng.randint(1, 40)), amount(rng, 10, 900)] for _ in range(rng.randint(4, 8))]
    stock = [["Code", "Item", "In stock", "Reorder", "Note"]] + [
        [f"{rng.choice('ABCDEFG')}-{rng.randint(100, 999)}", phrase(rng, 1, 3), str(rng.randint(0, 500)),
         rng.choice(["yes", "no"]), rng.choice(["", "urgent", "ok", "check"])] for _ in range(rng.randint(4, 8))]
    return (f"<h3>Travel by staff</h3>{table(staff, first)}<p></p><h3>Stock list</h3>{table(stock, second)}"
            f"<p>{escape(phrase(rng, 12, 20))}.</p>")


def wrapped(rng, style, valign):
    rows = [["Description", "Qty", "Unit price", "Amount", "Remarks"]]
    for _ in range(rng.randint(5, 9)):
        q = rng.randint(1, 40)
        rows.append([phrase(rng, 2, 9), str(q), amount(rng, 5, 300), amount(rng, 50, 9000),
                     phrase(rng, 0, 14) if rng.random() < 0.7 else ""])
    return f"<h3>Work done</h3>{table(rows, style, [180, 40, 70, 80, 200], valign)}"


def invoice(rng, style):
    details = table([["Invoice no.", f"INV-2026-{rng.randint(1000, 9999)}"], ["Date", f"{rng.randint(1, 28)} March 2026"],
                     ["Customer no.", f"C{rng.randint(10000, 99999)}"], ["Due", f"{rng.randint(10, 30)} days"]],
                    "unruled", [110, 160], head=False)
    items = [["Pos.", "Description", "Qty", "Unit", "Price", "VAT", "Total"]]
    for p in range(1, rng.randint(4, 10)):
        items.append([str(p), phrase(rng, 2, 6), f"{rng.randint(1, 20)}.00", rng.choice(["h", "pcs", "kg", "day"]),
                      amount(rng, 10, 400), rng.choice(["7%", "19%", "9.25%"]), amount(rng, 10, 4000)])
    return (f"<p><b>{rng.choice(NAMES)} Trading</b><br>{rng.randint(1, 99)} Harbour Road<br>{rng.choice(CITIES)}</p>"
            f"<h2>Invoice</h2>{details}<p></p>{table(items, style, [30, 200, 40, 40, 70, 40, 80])}"
            f"<p>Payment is due within 30 days of the invoice date. Please pay by bank transfer quoting the "
            f"invoice number. {escape(phrase(rng, 6, 12))}.</p>")


def statement(rng, style, valign):
    rows = [["Date", "Description", "Paid out", "Paid in", "Balance"]]
    bal = rng.uniform(100, 3000)
    for d in range(1, rng.randint(8, 16)):
        out = rng.random() < 0.6
        v = rng.uniform(5, 900)
        bal += -v if out else v
        shown = f"({bal:,.2f})" if bal < 0 else f"{bal:,.2f}"
        rows.append([f"{d:02d}/03/2026", phrase(rng, 2, 10), f"{v:,.2f}" if out else "", "" if out else f"{v:,.2f}", shown])
    return (f"<h3>Statement of account {rng.randint(10000000, 99999999)}</h3>"
            f"{table(rows, style, [70, 230, 70, 70, 80], valign)}")


def form(rng):
    person = table([["Surname", rng.choice(NAMES).split()[1]], ["First name", rng.choice(NAMES).split()[0]],
                    ["Town", rng.choice(CITIES)], ["Phone", f"+{rng.randint(30, 49)} {rng.randint(100, 999)} {rng.randint(1000, 9999)}"]],
                   "ruled", [120, 200], head=False)
    trips = [["Date(s)", "City", "Country", "Activities"]] + [
        [f"{rng.randint(1, 28)}/0{rng.randint(1, 9)}", rng.choice(CITIES), rng.choice(["Norway", "France", "Spain", "Poland"]),
         phrase(rng, 1, 6)] for _ in range(rng.randint(2, 5))]
    return f"<h3>Applicant</h3>{person}<p></p><h3>Visits</h3>{table(trips, 'ruled', [60, 90, 90, 220])}"


def documents(rng):
    kinds = ("unruled", "ruled", "across")
    docs = {}
    for a in kinds:
        for b in kinds:
            docs[f"two-{a}-{b}"] = two_tables(rng, a, b) + two_tables(rng, b, a)
    for style in kinds:
        for valign in ("top", "middle", "bottom"):
            docs[f"wrapped-{style}-{valign}"] = wrapped(rng, style, valign)
            docs[f"statement-{style}-{valign}"] = statement(rng, style, valign)
        docs[f"invoice-{style}"] = invoice(rng, style)
        docs[f"invoice2-{style}"] = invoice(rng, style)
    docs["forms"] = form(rng) + form(rng)
    return docs


def write(out):
    os.makedirs(out, exist_ok=True)
    rng = random.Random(101)
    names = []
    for name, body in documents(rng).items():
        with open(os.path.join(out, name + ".html"), "w", encoding="utf-8") as f:
            f.write(f'<html><head><meta charset="utf-8"></head><body>{body}</body></html>')
        names.append(os.path.join(out, name + ".html"))
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--infilter=HTML (StarWriter)",
                        "--convert-to", "odt", "--outdir", out] + names, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for n in names:
        os.remove(n)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit(__doc__)
