#!/bin/bash
# Making a scan searchable: the program's "ocr" job (velk-invoke) beside bare
# Tesseract on the scan's own page pictures, on the same cores: the pages split
# among as many `tesseract` processes as there are cores (one thread each, as
# the program runs them), then a `qpdf` join; and `ocrmypdf` when installed.
# The scan: PAGES pages (default 20) of text printed by Ghostscript and
# rasterised at 300 dpi in grey (PNG), one picture a page (img2pdf).
# Both sides are pinned to CPUS (default 0-3); ROUNDS rounds (default 3),
# taking turns. Prints the medians and ratios, and how well each side's text
# (pdftotext of its searchable PDF) matches the printed words.
#
#   bench/pdf_ocr.sh [BUILD_DIR]     (default: build)
#   PAGES=8 ROUNDS=3 CPUS=0-3 bench/pdf_ocr.sh
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
source "$(dirname "$0")/pdf_bench_lib.sh"
pages=${PAGES:-20}
for p in tesseract qpdf gs img2pdf pdftotext python3; do
  command -v $p > /dev/null || { echo "$p is needed" >&2; exit 1; }
done
tessdata="$build/tesseract/tessdata"
[ -e "$tessdata/eng.traineddata" ] || { echo "no $tessdata: build first" >&2; exit 1; }

# Pages of prose with a title over a smaller line, as in a licence.
cat > "$work/doc.ps" <<PS
%!PS
<< /PageSize [612 792] >> setpagedevice
1 1 $pages { /n exch def
  /Helvetica-Bold findfont 20 scalefont setfont 150 720 moveto (OPEN HARBOUR PUBLIC LICENCE) show
  /Times-Roman findfont 11 scalefont setfont 220 700 moveto (Version ) show n 3 string cvs show (, 12 March 2019) show
  /Times-Roman findfont 10.5 scalefont setfont
  0 1 39 { /l exch def 72 670 l 15 mul sub moveto
    l 2 mod 0 eq { (Everyone may copy and distribute verbatim copies of this licence, but not change it.) }
                 { (The freedom to share and change all versions of a program keeps it free for users.) } ifelse show } for
  showpage } for
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -sOutputFile="$work/scan-%04d.png" "$work/doc.ps"
img2pdf -o "$work/scan.pdf" "$work"/scan-*.png
python3 - "$work/doc.ps" "$pages" > "$work/source.txt" <<'PY'
import re, sys
ps, pages = open(sys.argv[1]).read(), int(sys.argv[2])
even, odd = re.findall(r'\{ \((.*?)\) \}', ps)
for n in range(1, pages + 1):
    print("OPEN HARBOUR PUBLIC LICENCE")
    print(f"Version {n}, 12 March 2019")
    for l in range(40):
        print(even if l % 2 == 0 else odd)
PY

export OMP_THREAD_LIMIT=1
pictures=("$work"/scan-*.png)
peer_range() {
  local i
  for ((i = $1; i <= $2; i++)); do
    tesseract --tessdata-dir "$tessdata" "${pictures[i - 1]}" "$work/out/$(printf 'o%04d' "$i")" -l eng --dpi 300 pdf 2> /dev/null
  done
}
peer_ocr() {
  fresh
  split_pages "$pages" peer_range
  qpdf --empty --pages "$work"/out/o*.pdf -- "$work/out/joined.pdf"
}
velk_ocr() {
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$work/scan.pdf\"],\"options\":{\"op\":\"ocr\",\"languages\":[\"eng\"]},\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"'
}
ocrmypdf_ocr() { fresh; ocrmypdf -q -l eng --jobs "$ncpu" --force-ocr "$work/scan.pdf" "$work/out/doc.pdf"; }

# Twice the longest common word subsequence over both lengths, in lower case.
match() {
  python3 - "$work/source.txt" "$1" <<'PY'
import re, sys
def words(t): return [w for w in (re.sub(r'[^0-9a-z]', '', x.lower()) for x in t.split()) if w]
a, b = words(open(sys.argv[1]).read()), words(open(sys.argv[2]).read())
prev = [0] * (len(b) + 1)
for x in a:
    cur = [0]
    for j, y in enumerate(b):
        cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
    prev = cur
print(f"{2 * prev[-1] / (len(a) + len(b)):.4f}")
PY
}
text_of() { pdftotext "$1" "$work/text.txt"; match "$work/text.txt"; }

compare "ocr $pages pages 300 dpi (eng)" peer_ocr velk_ocr
velk_ocr; velk_match=$(text_of "$(find "$work/out" -name '*.pdf')")
peer_ocr; peer_match=$(text_of "$work/out/joined.pdf")
echo "  word match with the printed text: velk $velk_match, bare tesseract $peer_match"
if command -v ocrmypdf > /dev/null; then
  compare "ocr $pages pages, ocrmypdf --jobs $ncpu" ocrmypdf_ocr velk_ocr
else
  echo "ocrmypdf is not installed: skipped"
fi
