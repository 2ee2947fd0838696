#!/usr/bin/env python3
"""Texts printed to PDF by LibreOffice, read back by PDF to text and compared
word by word with the text they were printed from (1.0 = the same words in
the same order), beside pdftotext's reading of the same PDFs.

  bench/printed_texts.py OUT_DIR VELK_INVOKE [PAGES]
      writes OUT_DIR/NAME.{txt,fodt,pdf} and OUT_DIR/NAME.src.txt (the text as
      written), converts each PDF with VELK_INVOKE into OUT_DIR/text/ and
      pdftotext into OUT_DIR/NAME.ref.txt, and prints each text's similarity.
  bench/printed_texts.py --score OUT_DIR TEXT_DIR
      only the similarities, for texts made elsewhere.

Texts: "monospaced", the licences of /usr/share/common-licenses as one plain
text file of PAGES pages (500 unless told), which LibreOffice sets in a
monospaced font; "licence", GPL-3 as a justified page-wide document in a
proportional font; "scripts", lines of Hindi, Thai, Hebrew and Arabic with
their marks, numbers and brackets, set right to left where they read so;
"paper", Apache-2.0 as a two-column paper (bench/multicolumn_papers.py).
Similarities of long texts are taken over their first 60,000 words.
"""
import html
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from multicolumn_papers import HEAD, TAIL, convert, p, paper, words  # noqa: E402

LICENCES = "/usr/share/common-licenses"
LINES_PER_PAGE = 64  # what LibreOffice's default page holds of a plain text
MOST_WORDS = 60000

SCRIPT_LINES = [
    ("ltr", "श्री गणेश की प्रक्रिया पूरी हुई और सभी ने स्वीकार किया।"),
    ("ltr", "น้ำใจ ของ คน ไทย ทำให้ ทุกคน ยิ้ม ได้"),
    ("rtl", "סעיף 15(ב)(4) לחוק נכנס לתוקף בשנת 2024."),
    ("rtl", "עִבְרִית הִיא שָׂפָה עַתִּיקָה וְחַיָּה."),
    ("rtl", "العَرَبِيَّة لغة جميلة وفي عام ٢٠٢٤ زاد عدد الطلاب إلى ١٢٣ طالبا."),
    ("rtl", "اللغة (العربية) تكتب من اليمين إلى اليسار منذ 1400 سنة."),
]


def monospaced(pages):
    names = sorted(os.listdir(LICENCES))
    lines = []
    while len(lines) < pages * LINES_PER_PAGE:
        for name in names:
            with open(os.path.join(LICENCES, name), encoding="utf-8", errors="replace") as f:
                lines += [line.rstrip().expandtabs() for line in f]
    return "\n".join(lines[:pages * LINES_PER_PAGE]) + "\n"


def licence_body():
    with open(os.path.join(LICENCES, "GPL-3"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    return "".join(p("Body", re.sub(r"\s+", " ", x).strip()) for x in text.split("\n\n") if x.strip())


def scripts_body():
    styles = {"rtl": "Rtl", "ltr": "Body"}
    return "".join(f'<text:p text:style-name="{styles[d]}">{html.escape(t)}</text:p>' for d, t in SCRIPT_LINES)


RTL_STYLE = (' <style:style style:name="Rtl" style:family="paragraph"><style:paragraph-properties '
             'style:writing-mode="rl-tb" fo:text-align="end"/><style:text-properties fo:font-size="12pt"/>'
             '</style:style>\n</office:automatic-styles>')


def write(out, pages):
    os.makedirs(out, exist_ok=True)
    sources = {"monospaced": monospaced(pages)}
    with open(os.path.join(out, "monospaced.txt"), "w", encoding="utf-8") as f:
        f.write(sources["monospaced"])
    docs = {"licence": licence_body(), "scripts": scripts_body(), "paper": paper("Apache-2.0")}
    for name, body in docs.items():
        with open(os.path.join(out, name + ".fodt"), "w", encoding="utf-8") as f:
            f.write(HEAD.replace("</office:automatic-styles>", RTL_STYLE) + body + TAIL)
    inputs = [os.path.join(out, "monospaced.txt")] + [os.path.join(out, n + ".fodt") for n in docs]
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", out] + inputs, check=True,
                   stdout=subprocess.DEVNULL)
    written = os.path.join(out, "written")
    subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", written] +
                   [os.path.join(out, n + ".fodt") for n in docs], check=True, stdout=subprocess.DEVNULL)
    for name in docs:
        with open(os.path.join(written, name + ".txt"), encoding="utf-8-sig") as f:
            sources[name] = f.read()
    names = list(sources)
    for name in names:
        with open(os.path.join(out, name + ".src.txt"), "w", encoding="utf-8") as f:
            f.write(sources[name])
        subprocess.run(["pdftotext", "-enc", "UTF-8", os.path.join(out, name + ".pdf"),
                        os.path.join(out, name + ".ref.txt")], check=True)
    return names


def similarity(a, b):
    """2 x the words the two share in order / all their words, the longest
    common subsequence found by diff (difflib is too slow for long texts)."""
    if not a and not b:
        return 1.0
    with tempfile.TemporaryDirectory() as tmp:
        paths = [os.path.join(tmp, "a"), os.path.join(tmp, "b")]
        for path, seq in zip(paths, (a, b)):
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(seq) + "\n")
        diff = subprocess.run(["diff", "-d"] + paths, capture_output=True, text=True).stdout
    removed = sum(1 for line in diff.splitlines() if line.startswith("< "))
    return 2 * (len(a) - removed) / (len(a) + len(b))


def score(out, text_dir):
    print(f"{'text':12s} {'velk':>7s} {'pdftotext':>9s}")
    for name in sorted(n[:-8] for n in os.listdir(out) if n.endswith(".src.txt")):
        source = words(os.path.join(out, name + ".src.txt"))[:MOST_WORDS]
        got_path = os.path.join(text_dir, name + ".txt")
        got = words(got_path)[:MOST_WORDS] if os.path.exists(got_path) else []
        ref = words(os.path.join(out, name + ".ref.txt"))[:MOST_WORDS]
        print(f"{name:12s} {similarity(source, got):7.4f} {similarity(source, ref):9.4f}")


if __name__ == "__main__":
    if sys.argv[1] == "--score":
        score(sys.argv[2], sys.argv[3])
    else:
        out_dir = sys.argv[1]
        names = write(out_dir, int(sys.argv[3]) if len(sys.argv) > 3 else 500)
        score(out_dir, convert(out_dir, sys.argv[2], names))
