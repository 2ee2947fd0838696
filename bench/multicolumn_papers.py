#!/usr/bin/env python3
"""Pages set in columns, written as flat ODT files and printed to PDF by
LibreOffice Writer, to measure how closely PDF to text reads them in the
order pdftotext does and in the order they were written (word sequences
compared, 1.0 = the same words in the same order). pdftotext is the usual
yardstick, but it reads some side-by-side blocks line by line across them;
the text as written (Writer's own plain-text export) says which is right.

  bench/multicolumn_papers.py OUT_DIR VELK_INVOKE
      writes OUT_DIR/NAME.{fodt,pdf}, pdftotext's text as OUT_DIR/NAME.ref.txt,
      the text as written as OUT_DIR/written/NAME.txt,
      converts each PDF to text with VELK_INVOKE into OUT_DIR/text/, and prints
      each paper's similarity.
  bench/multicolumn_papers.py --score OUT_DIR TEXT_DIR
      only the similarities, for texts made elsewhere.
  bench/multicolumn_papers.py --csv OUT_DIR VELK_INVOKE [CSV_DIR]
      PDF to CSV of the papers written before into CSV_DIR (default
      OUT_DIR/csv), and for each: its rows, the rows of more than one cell
      (running text cut into cells: none on a paper) and how closely its
      cells, row after row, read in the order the text was written.

Papers: three licences (Debian's /usr/share/common-licenses) as two-column
papers under a title and an abstract across the page; two statements of
account printed side by side, each a heading, lines of items and amounts and
a total; an introduction beside a table of glyphs (character, name, code).
"""
import csv
import difflib
import html
import json
import os
import re
import subprocess
import sys

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="Sect" style:family="section"><style:section-properties>
  <style:columns fo:column-count="2" fo:column-gap="0.3in"/></style:section-properties></style:style>
 <style:style style:name="Title" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/>
  <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Abs" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"
  fo:margin-bottom="0.2in"/><style:text-properties fo:font-size="10pt" fo:font-style="italic"/></style:style>
 <style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"
  fo:margin-bottom="0.06in"/><style:text-properties fo:font-size="10pt"/></style:style>
 <style:style style:name="Head" style:family="paragraph"><style:text-properties fo:font-size="12pt"
  fo:font-weight="bold"/></style:style>
 <style:style style:name="Num" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/>
  <style:text-properties fo:font-size="10pt"/></style:style>
 <style:style style:name="Wide" style:family="table"><style:table-properties style:width="6.5in"
  table:align="margins"/></style:style>
 <style:style style:name="Half" style:family="table-column"><style:table-column-properties
  style:column-width="3.25in"/></style:style>
 <style:style style:name="Pad" style:family="table-cell"><style:table-cell-properties fo:padding="0.1in"
  fo:border="none"/></style:style>
</office:automatic-styles>
<office:body><office:text>
"""
TAIL = "</office:text></office:body></office:document>\n"

LICENCES = ["Apache-2.0", "GPL-2", "MPL-2.0"]


def p(style, text):
    return f'<text:p text:style-name="{style}">{html.escape(text)}</text:p>'


def paragraphs(licence, count):
    text = open(f"/usr/share/common-licenses/{licence}", encoding="utf-8", errors="replace").read()
    return [re.sub(r"\s+", " ", x).strip() for x in text.split("\n\n") if x.strip()][:count]


def paper(licence):
    body = "".join(p("Body", x) for x in paragraphs(licence, 40))
    return (p("Title", f"{licence}: the licence as a two-column paper") +
            p("Abs", "Abstract. This abstract spans the page above both columns and says what follows in a few "
                     "lines of running text, wide enough to reach across the gutter between the two columns of "
                     "the paper below it.") +
            f'<text:section text:style-name="Sect" text:name="S1">{body}</text:section>')


def side_by_side(left, right):
    """A borderless table of two cells across the page, each holding a block."""
    return ('<table:table table:name="T" table:style-name="Wide">'
            '<table:table-column table:style-name="Half" table:number-columns-repeated="2"/>'
            f'<table:table-row><table:table-cell table:style-name="Pad">{left}</table:table-cell>'
            f'<table:table-cell table:style-name="Pad">{right}</table:table-cell></table:table-row></table:table>')


def inner_table(name, rows):
    cols = max(len(r) for r in rows)
    out = f'<table:table table:name="{name}"><table:table-column table:number-columns-repeated="{cols}"/>'
    for row in rows:
        out += "<table:table-row>" + "".join(
            f'<table:table-cell>{p("Num" if re.fullmatch(r"[0-9.,+-]+", c) else "Body", c)}</table:table-cell>'
            for c in row) + "</table:table-row>"
    return out + "</table:table>"


def statements():
    def statement(n, who, items):
        total = sum(v for _, v in items)
        lines = [p("Head", f"Statement {n}: {who}"), p("Body", "Account 4471-20 for the quarter ending in June")]
        lines += [p("Body", f"{name} ........ {v:,.2f}") for name, v in items]
        lines.append(p("Body", f"Total due ........ {total:,.2f}"))
        lines.append(p("Body", "Payable within thirty days of the date above by transfer to the account shown."))
        return "".join(lines)
    left = statement(1, "Harbour Office Supplies", [("Paper and toner", 412.5), ("Desk lamps", 96.0),
                                                    ("Delivery", 18.25), ("Binders and folders", 64.8),
                                                    ("Repairs to the copier", 230.0)])
    right = statement(2, "Northside Cleaning", [("Weekly cleaning", 520.0), ("Windows", 140.0),
                                                ("Carpet shampoo", 85.5), ("Supplies", 42.75),
                                                ("Extra visit in May", 60.0)])
    intro = p("Title", "Two statements side by side")
    return intro + side_by_side(left, right) + "".join(p("Body", x) for x in paragraphs("Artistic", 6))


def glyphs():
    intro = "".join(p("Body", x) for x in paragraphs("LGPL-2.1", 5))
    rows = [["Glyph", "Name", "Code"]] + [[chr(c), name, f"U+{c:04X}"] for c, name in [
        (0x3B1, "alpha"), (0x3B2, "beta"), (0x3B3, "gamma"), (0x3B4, "delta"), (0x3B5, "epsilon"),
        (0x3BB, "lambda"), (0x3BC, "mu"), (0x3C0, "pi"), (0x3C3, "sigma"), (0x3C9, "omega"),
        (0x2211, "sum"), (0x221E, "infinity"), (0x2202, "partial"), (0x222B, "integral")]]
    return (p("Title", "Introduction and a table of glyphs") +
            side_by_side(p("Head", "Introduction") + intro, p("Head", "Glyphs") + inner_table("G", rows)))


def write(out):
    os.makedirs(out, exist_ok=True)
    docs = {name: paper(name) for name in LICENCES}
    docs["statements"] = statements()
    docs["glyphs"] = glyphs()
    paths = []
    for name, body in docs.items():
        path = os.path.join(out, name + ".fodt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEAD + body + TAIL)
        paths.append(path)
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", out] + paths, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                    os.path.join(out, "written")] + paths, check=True, stdout=subprocess.DEVNULL)
    for name in docs:
        pdf = os.path.join(out, name + ".pdf")
        subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, os.path.join(out, name + ".ref.txt")], check=True)
    return list(docs)


def convert(out, invoke, names):
    text_dir = os.path.join(out, "text")
    os.makedirs(text_dir, exist_ok=True)
    for name in names:
        try:
            os.remove(os.path.join(text_dir, name + ".txt"))
        except FileNotFoundError:
            pass
    job = {"tool": "pdf", "inputs": [os.path.join(os.path.abspath(out), n + ".pdf") for n in names],
           "options": {"op": "toOffice", "format": "txt"}, "outputDir": os.path.abspath(text_dir)}
    subprocess.run([invoke, "--wait", "enqueue_jobs", json.dumps(job)], check=True, stdout=subprocess.DEVNULL)
    return text_dir


def convert_csv(out, invoke, csv_dir):
    names = sorted(n[:-8] for n in os.listdir(out) if n.endswith(".ref.txt"))
    for name in names:
        dest = os.path.join(csv_dir, name)
        os.makedirs(dest, exist_ok=True)
        for f in os.listdir(dest):
            os.remove(os.path.join(dest, f))
        job = {"tool": "pdf", "inputs": [os.path.join(os.path.abspath(out), name + ".pdf")],
               "options": {"op": "toSheet", "format": "csv"}, "outputDir": os.path.abspath(dest)}
        subprocess.run([invoke, "--wait", "enqueue_jobs", json.dumps(job)], check=True, stdout=subprocess.DEVNULL)
    return names


def score_csv(out, csv_dir, names):
    print(f"{'paper':12s} {'rows':>5s} {'cut':>5s} {'written':>8s}")
    for name in names:
        rows = []
        dest = os.path.join(csv_dir, name)
        for f in sorted(os.listdir(dest)):
            with open(os.path.join(dest, f), encoding="utf-8-sig", newline="") as fh:
                rows += [r for r in csv.reader(fh) if any(c.strip() for c in r)]
        cut = sum(1 for r in rows if sum(1 for c in r if c.strip()) > 1)
        got = [w for r in rows for c in r for w in c.split()]
        written = similarity(words(os.path.join(out, "written", name + ".txt")), got)
        print(f"{name:12s} {len(rows):5d} {cut:5d} {written:8.3f}")


def words(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return re.findall(r"\S+", f.read())


def similarity(a, b):
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def score(out, text_dir):
    print(f"{'paper':12s} {'pdftotext':>9s} {'written':>8s}")
    for name in sorted(n[:-8] for n in os.listdir(out) if n.endswith(".ref.txt")):
        got_path = os.path.join(text_dir, name + ".txt")
        got = words(got_path) if os.path.exists(got_path) else []
        ref = similarity(words(os.path.join(out, name + ".ref.txt")), got)
        written = similarity(words(os.path.join(out, "written", name + ".txt")), got)
        print(f"{name:12s} {ref:9.3f} {written:8.3f}")


if __name__ == "__main__":
    if sys.argv[1] == "--score":
        score(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "--csv":
        csv_dir = sys.argv[4] if len(sys.argv) > 4 else os.path.join(sys.argv[2], "csv")
        score_csv(sys.argv[2], csv_dir, convert_csv(sys.argv[2], sys.argv[3], csv_dir))
    else:
        out_dir = sys.argv[1]
        score(out_dir, convert(out_dir, sys.argv[2], write(out_dir)))
