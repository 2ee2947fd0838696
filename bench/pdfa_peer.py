"""The sweep's peer of "toPdfa": the same rebuild by bare tools. pdftoppm
draws the pages at 200 dpi (JPEG quality 85, a page range per core),
pdftotext -bbox finds the words, and the bare Typst layer compiles parts of
20 pages (a part per core; one compile of a long document would need
gigabytes) with the page, picture and stretched-word placements the program
writes; qpdf joins the parts, keeping the first part's catalog.

    python3 pdfa_peer.py INPUT.pdf OUT_DIR TYPST NCPU
"""
import concurrent.futures
import html
import os
import re
import subprocess
import sys

PART = 20
HEAD = (
    '#set text(font: ("Arial", "DejaVu Sans", "Noto Sans Ethiopic", "Abyssinica SIL", "Nyala", "Ebrima"), '
    'fallback: true, fill: rgb(0, 0, 0, 0), top-edge: "ascender")\n'
    "#let w(size, dx, width, body) = {\n"
    "  let natural = measure(text(size: size, body)).width\n"
    "  place(dx: dx, if natural > 0pt and width > 0pt {"
    " scale(x: width / natural * 100%, origin: left, reflow: false, text(body)) } else { text(body) })\n"
    "}\n"
)
WORD = re.compile(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>')


def literal(text):
    text = text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", " ").replace("\n", " ")
    return '"' + text + '"'


def page_source(width, height, picture, body):
    out = [f"#page(width: {float(width):.2f}pt, height: {float(height):.2f}pt, margin: 0pt)[\n",
           f'  #place(top + left, image({literal(picture)}, width: 100%, height: 100%, fit: "stretch"))\n',
           "  #context {\n"]
    lines = {}
    for x0, y0, x1, y1, t in WORD.findall(body):
        key = (f"{float(y0):.2f}", f"{max(float(y1) - float(y0), 1):.2f}")
        lines.setdefault(key, []).append(f"w(s, {float(x0):.2f}pt, {float(x1) - float(x0):.2f}pt, {literal(html.unescape(t))})")
    for (dy, size), words in lines.items():
        out.append(f"    {{ let s = {size}pt; place(top + left, dy: {dy}pt, text(size: s, {{ {'; '.join(words)} }})) }}\n")
    out.append("  }\n]\n")
    return "".join(out)


def main():
    pdf, out, typst, ncpu = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    count = int(subprocess.run(["qpdf", "--show-npages", pdf], capture_output=True, text=True, check=True).stdout)
    per = (count + ncpu - 1) // ncpu
    ranges = [(f, min(f + per - 1, count)) for f in range(1, count + 1, per)]
    procs = [subprocess.Popen(["pdftoppm", "-r", "200", "-jpeg", "-jpegopt", "quality=85", "-f", str(f), "-l", str(l),
                               pdf, os.path.join(out, "p")]) for f, l in ranges]
    subprocess.run(["pdftotext", "-bbox", pdf, os.path.join(out, "words.html")], check=True)
    if any(p.wait() for p in procs):
        sys.exit("pdftoppm failed")
    pictures = sorted((n for n in os.listdir(out) if n.endswith(".jpg")), key=lambda n: int(n[2:-4]))
    pages = re.findall(r'<page width="([0-9.]+)" height="([0-9.]+)">(.*?)</page>',
                       open(os.path.join(out, "words.html"), encoding="utf-8").read(), re.S)
    if len(pages) != len(pictures):
        sys.exit(f"{len(pages)} pages of text but {len(pictures)} pictures")
    parts = []
    for k in range(0, len(pages), PART):
        source = os.path.join(out, f"part-{k // PART:04}.typ")
        with open(source, "w", encoding="utf-8") as f:
            f.write(HEAD)
            for (w, h, body), pic in zip(pages[k:k + PART], pictures[k:k + PART]):
                f.write(page_source(w, h, pic, body))
        parts.append(source)

    def compile_part(source):
        subprocess.run([typst, "compile", "--pdf-standard", "a-2b", "--root", out, source, source[:-4] + ".pdf"],
                       check=True)

    with concurrent.futures.ThreadPoolExecutor(ncpu) as pool:
        list(pool.map(compile_part, parts))
    pdfs = [p[:-4] + ".pdf" for p in parts]
    subprocess.run(["qpdf", "--warning-exit-0", "--no-warn", pdfs[0], "--pages", *pdfs, "--",
                    os.path.join(out, "pdfa.pdf")], check=True)


main()
