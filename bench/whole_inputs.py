#!/usr/bin/env python3
"""Inputs cut short or damaged, and the ordinary files beside them: whether
the program refuses the one and converts the other.

  bench/whole_inputs.py [BUILD_DIR] [pictures|office|old|real|all]   (default: build, all)

Pictures: every still format the image tool reads (JPEG, PNG, WebP, BMP,
GIF, TIFF, ICO, HEIC, AVIF), three ordinary pictures each (a photo-like
plasma, a drawing, a gradient; JPEG also progressive, unsubsampled,
grey and CMYK), made here with ImageMagick (HEIC with heif-enc); each cut at 50 % and
90 %, and a JPEG cut in half with its end marker put back and one with 1 KB
zeroed in its middle. Each goes to PNG and to PDF through velk-invoke.

Office: packages made here (LibreOffice's xlsx, ods, docx, odt and pptx of
generated content), each with its main part damaged (bytes changed inside
the compressed member, the directory whole), missing (dropped from the
zip), and cut (the XML of the part cut in half, the zip written whole
again); a workbook saved as .csv; and a document saved with a password
(a compound file with an "EncryptionInfo" stream, as Office writes one).
Each goes to PDF (LibreOffice, and the program's own sheet printer where
there is no LibreOffice), and the workbooks to CSV as well.

Old formats: the same workbook, letter and slides saved by LibreOffice as
.xls, .doc and .ppt (and the workbook with its structure protected, which
the format encrypts under Excel's default password), and saved with a
password (LibreOffice macros, tests/engines/docs/save_old_formats.xba: its
command line cannot give one; LibreOffice writes a .ppt unencrypted, so the
locked one carries PowerPoint's mark in its current-user record), under their
own names and under text names (.csv, .txt). Text names: a docx, an xlsx, a
PDF, a PNG and a zip of text saved as .txt, .md, .html or .csv, beside
ordinary texts (UTF-8, UTF-16 with its mark, text starting "PK", CSV, a
web page).

Real: the workbooks and documents of the shared corpus (VELK_CORPUS, else
../shared/corpus beside the clone), none damaged: workbooks (xlsx, ods, xls)
to CSV and PDF, documents (docx, odt) to Markdown and PDF, old Word
documents (doc) to PDF.

Prints one line per case and route: done or the error, and a summary of
ordinary files refused and damaged files converted (both should be 0).
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
which = sys.argv[2] if len(sys.argv) > 2 else "all"
invoke = os.path.join(build, "velk-invoke")
if not os.access(invoke, os.X_OK):
    sys.exit(f"no {invoke}: build first")
work = tempfile.mkdtemp()
env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data", TMPDIR=f"{work}/tmp")
os.makedirs(f"{work}/tmp")
# Two jobs at a time: the machine is shared.
os.makedirs(f"{work}/config/com.zurozovad.pdf")
with open(f"{work}/config/com.zurozovad.pdf/app.json", "w") as f:
    f.write('{"parallelJobs": 2, "hardwareEncoding": false}')


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def jobs(tool, inputs, options):
    """Each input as a job of its own; (state, error) per input."""
    out = f"{work}/out"
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    req = json.dumps({"tool": tool, "inputs": inputs, "options": options, "outputDir": out})
    p = subprocess.run([invoke, "--wait", "enqueue_jobs", req], env=env, capture_output=True, text=True)
    lines = [l for l in p.stdout.splitlines() if l.strip()]
    answer = json.loads(lines[-1]) if lines else []
    got = {}
    for j in answer if isinstance(answer, list) else []:
        st = j.get("status", {})
        got[j["inputs"][0] if "inputs" in j else j.get("input")] = (st.get("state"), st.get("error", ""))
    return [got.get(i, ("?", p.stderr.strip()[-200:])) for i in inputs]


def cut(data, share):
    return data[: len(data) * share // 100]


rows = []  # (family, case, route, ordinary, state, error)


def measure(family, cases, tool, routes):
    """cases: (name, path, ordinary)."""
    for route, options in routes:
        paths = [c[1] for c in cases]
        for (name, path, ordinary), (state, error) in zip(cases, jobs(tool, paths, options)):
            rows.append((family, name, route, ordinary, state, error))


# ---- pictures ------------------------------------------------------------------------------------------

def pictures():
    src = f"{work}/pic"
    os.makedirs(src)
    run(["convert", "-size", "640x480", "-seed", "3", "plasma:fractal", f"{src}/photo.png"])
    run(["convert", "logo:", "-resize", "640x480", f"{src}/drawing.png"])
    run(["convert", "-size", "640x480", "gradient:navy-orange", f"{src}/gradient.png"])
    bases = ["photo", "drawing", "gradient"]
    made = []  # (format, name, bytes)
    for b in bases:
        s = f"{src}/{b}.png"
        for fmt, args in [("jpg", []), ("png", []), ("webp", ["-quality", "80"]), ("bmp", []), ("gif", []),
                          ("tif", ["-compress", "lzw"]), ("ico", ["-resize", "256x256"])]:
            run(["convert", s, *args, f"{src}/{b}.{fmt}"])
            made.append((fmt, f"{b}.{fmt}"))
        run(["heif-enc", "-q", "60", "-o", f"{src}/{b}.heic", s])
        made.append(("heic", f"{b}.heic"))
        run(["convert", s, "-quality", "60", f"{src}/{b}.avif"])
        made.append(("avif", f"{b}.avif"))
    for extra, args in [("progressive", ["-interlace", "Plane"]), ("full-colour", ["-sampling-factor", "1x1"]),
                        ("grey", ["-colorspace", "Gray"]), ("cmyk", ["-colorspace", "CMYK"])]:
        run(["convert", f"{src}/photo.png", *args, f"{src}/photo-{extra}.jpg"])
        made.append(("jpg", f"photo-{extra}.jpg"))
    cases = []
    for fmt, name in made:
        data = open(f"{src}/{name}", "rb").read()
        stem, ext = os.path.splitext(name)
        cases.append((f"{fmt} {stem} whole", f"{src}/{name}", True))
        variants = [("cut 50%", cut(data, 50)), ("cut 90%", cut(data, 90))]
        if fmt == "jpg":
            variants.append(("half + end marker", cut(data, 50) + b"\xff\xd9"))
            m = len(data) // 2
            variants.append(("1 KB zeroed", data[:m] + b"\0" * 1024 + data[m + 1024:]))
        for label, bad in variants:
            path = f"{src}/{stem} {label.replace('%', '').replace(' ', '-')}{ext}"
            open(path, "wb").write(bad)
            cases.append((f"{fmt} {stem} {label}", path, False))
    measure("picture", cases, "image", [("png", {"format": "png"}), ("pdf", {"format": "pdf"})])


# ---- office --------------------------------------------------------------------------------------------

def compound_file(stream):
    """A compound file of one 4096-byte stream named `stream`: how Office
    wraps a document saved with a password (around "EncryptionInfo")."""
    le = lambda v, n: v.to_bytes(n, "little")
    END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) + le(0x3E, 2) + le(3, 2) + le(0xFFFE, 2) + le(9, 2)
              + le(6, 2) + bytes(6) + le(0, 4) + le(1, 4) + le(1, 4) + le(0, 4) + le(4096, 4) + le(END, 4)
              + le(0, 4) + le(END, 4) + le(0, 4) + le(0, 4))
    header += le(FREE, 4) * ((512 - len(header)) // 4)
    fat = le(FATSECT, 4) + le(END, 4) + b"".join(le(s + 1, 4) for s in range(2, 9)) + le(END, 4)
    fat += le(FREE, 4) * ((512 - len(fat)) // 4)

    def entry(name, kind, child, start, size):
        n = name.encode("utf-16-le") + b"\0\0"
        e = n + bytes(64 - len(n)) + le(len(n) if name else 0, 2) + bytes([kind, 1]) + le(FREE, 4) + le(FREE, 4)
        e += le(child, 4) + bytes(16 + 4 + 16) + le(start, 4) + le(size, 8)
        return e

    directory = (entry("Root Entry", 5, 1, END, 0) + entry(stream, 2, FREE, 2, 4096) + entry("", 0, FREE, 0, 0)
                 + entry("", 0, FREE, 0, 0))
    return header + fat + directory + b"\x01" * 4096


def main_part(names):
    for p in ("xl/worksheets/sheet1.xml", "word/document.xml", "ppt/slides/slide1.xml", "content.xml"):
        if p in names:
            return p
    raise RuntimeError("no main part")


def rezip(src, dst, part, change):
    """The package again, `part` changed by `change` (None drops it)."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w") as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if info.filename == part:
                if change is None:
                    continue
                data = change(data)
            zout.writestr(info, data)


def damage_in_place(src, dst, part):
    """Bytes inside the member's stored data changed; the directory as it was."""
    data = bytearray(open(src, "rb").read())
    with zipfile.ZipFile(src) as z:
        info = z.getinfo(part)
    at = info.header_offset
    name_len, extra_len = struct.unpack("<HH", data[at + 26: at + 30])
    start = at + 30 + name_len + extra_len
    mid = start + info.compress_size // 2
    for i in range(mid, min(mid + 16, start + info.compress_size)):
        data[i] ^= 0x5A
    open(dst, "wb").write(bytes(data))


def office():
    src = f"{work}/office"
    os.makedirs(f"{src}/flat")
    # Flat documents of generated content, turned into packages by LibreOffice.
    rows_xml = "".join(
        f'<table:table-row><table:table-cell office:value-type="string"><text:p>Item {i}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="float" office:value="{i * 3.5}"><text:p>{i * 3.5}</text:p>'
        f"</table:table-cell></table:table-row>" for i in range(1, 60))
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')
    open(f"{src}/flat/book.fods", "w").write(
        f'<?xml version="1.0"?><office:document {ns} office:version="1.2" office:mimetype='
        f'"application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>'
        f'<table:table table:name="Sales">{rows_xml}</table:table></office:spreadsheet></office:body></office:document>')
    paras = "".join(f"<text:p>Paragraph {i}: the quarter's figures for the region, reviewed.</text:p>"
                    for i in range(1, 80))
    open(f"{src}/flat/letter.fodt", "w").write(
        f'<?xml version="1.0"?><office:document {ns} office:version="1.2" office:mimetype='
        f'"application/vnd.oasis.opendocument.text"><office:body><office:text>{paras}</office:text>'
        f"</office:body></office:document>")
    open(f"{src}/flat/slides.fodp", "w").write(
        f'<?xml version="1.0"?><office:document {ns} office:version="1.2" office:mimetype='
        f'"application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>'
        + "".join(f'<draw:page draw:name="p{i}"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" '
                  f'svg:height="3cm" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0">'
                  f"<draw:text-box><text:p>Slide {i} of the plan</text:p></draw:text-box></draw:frame></draw:page>"
                  for i in range(1, 4))
        + "</office:presentation></office:body></office:document>")
    profile = f"file://{work}/lo-profile"
    if which == "old":
        old_formats(src, profile, [("pdf (LibreOffice)", {"format": "pdf", "libreofficePath": shutil.which("soffice")})])
        return
    for flat, targets in [("book.fods", ["xlsx", "ods"]), ("letter.fodt", ["docx", "odt"]), ("slides.fodp", ["pptx"])]:
        for t in targets:
            run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", t, "--outdir", src,
                 f"{src}/flat/{flat}"], env=env)
    packages = [f"{src}/book.xlsx", f"{src}/book.ods", f"{src}/letter.docx", f"{src}/letter.odt", f"{src}/slides.pptx"]
    sheets, docs = [], []
    for p in packages:
        stem, ext = os.path.splitext(os.path.basename(p))
        with zipfile.ZipFile(p) as z:
            part = main_part(z.namelist())
        kind = sheets if ext in (".xlsx", ".ods") else docs
        kind.append((f"{ext[1:]} whole", p, True))
        bad = f"{src}/{stem}-damaged{ext}"
        damage_in_place(p, bad, part)
        kind.append((f"{ext[1:]} member damaged", bad, False))
        bad = f"{src}/{stem}-missing{ext}"
        rezip(p, bad, part, None)
        kind.append((f"{ext[1:]} member missing", bad, False))
        bad = f"{src}/{stem}-cut{ext}"
        rezip(p, bad, part, lambda d: d[: len(d) // 2])
        kind.append((f"{ext[1:]} member cut", bad, False))
    shutil.copy(f"{src}/book.xlsx", f"{src}/workbook.csv")
    for name in ("locked.xlsx", "locked.docx", "locked.pptx"):
        open(f"{src}/{name}", "wb").write(compound_file("EncryptionInfo"))
    sheets.append(("xlsx with a password", f"{src}/locked.xlsx", False))
    docs.append(("docx with a password", f"{src}/locked.docx", False))
    slides = [c for c in docs if c[0].startswith("pptx")] + [("pptx with a password", f"{src}/locked.pptx", False)]
    docs = [c for c in docs if not c[0].startswith("pptx")]
    soffice = shutil.which("soffice")
    routes_pdf = [("pdf (LibreOffice)", {"format": "pdf", "libreofficePath": soffice})]
    measure("office", sheets, "docs", routes_pdf + [("csv", {"format": "csv"})])
    measure("office", [("xlsx named .csv", f"{src}/workbook.csv", True)], "docs",
            routes_pdf + [("xlsx", {"format": "xlsx"})])
    measure("office", docs, "docs", routes_pdf + [("md", {"format": "md"})])
    measure("office", slides, "docs", routes_pdf)
    old_formats(src, profile, routes_pdf)
    text_names(src, routes_pdf)


def old_formats(src, profile, routes_pdf):
    """Excel, Word and PowerPoint 97-2003 files, with and without a password."""
    run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--terminate_after_init"], env=env)
    shutil.copy(os.path.join(root, "tests", "engines", "docs", "save_old_formats.xba"),
                f"{work}/lo-profile/user/basic/Standard/Module1.xba")
    for folder, password in (("old", ""), ("locked", "secret")):
        os.makedirs(f"{src}/{folder}")
        run(["soffice", f"-env:UserInstallation={profile}", "--headless",
             f'macro:///Standard.Module1.SaveAll("{src}/flat","{src}/{folder}","{password}",'
             '"book.fods","letter.fodt","slides.fodp")'], env=env)
    run(["soffice", f"-env:UserInstallation={profile}", "--headless",
         f'macro:///Standard.Module1.SaveShielded("{src}/flat/book.fods","{src}/old/shielded.xls")'], env=env)
    deck = open(f"{src}/locked/deck.ppt", "rb").read()
    at = deck.find(b"\x14\0\0\0\x5F\xC0\x91\xE3")
    open(f"{src}/locked/deck.ppt", "wb").write(deck[:at + 4] + b"\xDF\xC4\xD1\xF3" + deck[at + 8:])
    shutil.copy(f"{src}/locked/book.xls", f"{src}/locked/book-as-text.csv")
    shutil.copy(f"{src}/locked/letter.doc", f"{src}/locked/letter-as-text.txt")
    measure("old", [("xls", f"{src}/old/book.xls", True), ("xls, structure protected", f"{src}/old/shielded.xls", True),
                    ("xls with a password", f"{src}/locked/book.xls", False),
                    ("xls with a password named .csv", f"{src}/locked/book-as-text.csv", False)],
            "docs", routes_pdf + [("csv", {"format": "csv"}), ("xlsx", {"format": "xlsx"})])
    measure("old", [("doc", f"{src}/old/letter.doc", True), ("ppt", f"{src}/old/deck.ppt", True),
                    ("doc with a password", f"{src}/locked/letter.doc", False),
                    ("ppt with a password", f"{src}/locked/deck.ppt", False)], "docs", routes_pdf)
    measure("old", [("doc with a password named .txt", f"{src}/locked/letter-as-text.txt", False)], "docs",
            routes_pdf + [("md", {"format": "md"})])


def text_names(src, routes_pdf):
    """Other files saved under text names (refused or read as what they
    are counts as right), beside ordinary texts."""
    t = f"{src}/text"
    os.makedirs(t)
    run(["ps2pdf", "-", f"{t}/report.pdf"], input=b"%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Report) show showpage\n")
    run(["convert", "-size", "64x64", "gradient:navy-orange", f"{t}/scan.png"])
    with zipfile.ZipFile(f"{t}/notes.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("notes.txt", "Minutes of the meeting.\n" * 50)
    others = [("docx", f"{src}/letter.docx", ("txt", "md", "html")), ("xlsx", f"{src}/book.xlsx", ("txt", "html")),
              ("docx", f"{src}/letter.docx", ("csv",)), ("pdf", f"{t}/report.pdf", ("txt", "md", "csv")),
              ("png", f"{t}/scan.png", ("txt", "md")), ("zip", f"{t}/notes.zip", ("txt", "csv"))]
    texts, sheets = [], []
    for kind, path, names in others:
        for ext in names:
            named = f"{t}/{kind}-named-{ext}.{ext}"
            shutil.copy(path, named)
            (sheets if ext == "csv" else texts).append((f"{kind} named .{ext}", named, False))
    ordinary = {"plain.txt": "Minutes of the meeting.\nAll present.\n".encode(),
                "team.txt": "PK is the team's short name.\n".encode(),
                "wide.txt": "\ufeffMinutes, caf\u00e9 and na\u00efve.\n".encode("utf-16-le"),
                "notes.md": "# Notes\n\nSales rose in *spring*.\n".encode(),
                "page.html": "<!DOCTYPE html><html><body><p>Minutes</p></body></html>\n".encode()}
    for name, data in ordinary.items():
        open(f"{t}/{name}", "wb").write(data)
        texts.append((name, f"{t}/{name}", True))
    open(f"{t}/table.csv", "w").write("Region,Units\nNorth,120\nSouth,95\n")
    sheets.append(("table.csv", f"{t}/table.csv", True))
    measure("text", texts, "docs", routes_pdf + [("docx", {"format": "docx"})])
    measure("text", sheets, "docs", routes_pdf + [("xlsx", {"format": "xlsx"})])


def real_corpus():
    """The shared corpus's real workbooks and documents (none is damaged):
    workbooks to CSV, documents to Markdown, no LibreOffice needed."""
    corpus = os.path.realpath(os.environ.get("VELK_CORPUS", os.path.join(root, "..", "shared", "corpus")))
    if not os.path.isdir(corpus):
        print(f"no corpus at {corpus}: real files skipped", file=sys.stderr)
        return
    pick = lambda folder, exts: sorted(os.path.join(corpus, folder, f) for f in os.listdir(os.path.join(corpus, folder))
                                       if f.rsplit(".", 1)[-1] in exts)
    books = [(os.path.basename(p), p, True) for p in pick("sheets", ("xlsx", "ods", "xls"))]
    docs = [(os.path.basename(p), p, True) for p in pick("doc-tables", ("docx", "odt"))]
    old_docs = [(os.path.basename(p), p, True) for p in pick("doc-tables", ("doc",))]
    routes_pdf = [("pdf (LibreOffice)", {"format": "pdf", "libreofficePath": shutil.which("soffice")})]
    measure("real", books, "docs", [("csv", {"format": "csv"})] + routes_pdf)
    measure("real", docs, "docs", [("md", {"format": "md"})] + routes_pdf)
    measure("real", old_docs, "docs", routes_pdf)


try:
    if which in ("real", "all"):
        real_corpus()
    if which in ("pictures", "all"):
        pictures()
    if which in ("office", "old", "all"):
        office()
    for family, case, route, ordinary, state, error in rows:
        print(f"{family:8} {case:36} {route:18} {'ordinary' if ordinary else 'damaged ':8} {state:7} {error}")
    wrong_refused = [r for r in rows if r[3] and r[4] != "done"]
    wrong_done = [r for r in rows if not r[3] and r[4] == "done"]
    print(f"\nordinary refused: {len(wrong_refused)} of {sum(1 for r in rows if r[3])}; "
          f"damaged done: {len(wrong_done)} of {sum(1 for r in rows if not r[3])}")
finally:
    shutil.rmtree(work, ignore_errors=True)
