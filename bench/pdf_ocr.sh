#!/bin/bash
# Making a 20-page scan searchable: the program's "ocr" job (velk-invoke)
# beside bare `tesseract` on the same page pictures (300 dpi JPEG, quality 85),
# one page after another, then a `qpdf` join; and `ocrmypdf` on the same file
# when it is installed. Prints each median of 3 runs, the ratio program / bare
# and the core count.
#
#   bench/pdf_ocr.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
for p in tesseract qpdf pdftoppm ps2pdf; do
  command -v $p > /dev/null || { echo "$p is needed" >&2; exit 1; }
done
tessdata="$build/tesseract/tessdata"
[ -e "$tessdata/eng.traineddata" ] || { echo "no $tessdata: build first" >&2; exit 1; }

# 20 pages of text.
cat > "$work/doc.ps" <<'PS'
%!PS
<< /PageSize [612 792] >> setpagedevice
1 1 20 { /n exch def
  /Helvetica-Bold findfont 24 scalefont setfont 72 720 moveto (Chapter ) show n 3 string cvs show
  /Times-Roman findfont 12 scalefont setfont
  0 1 39 { /l exch def 72 690 l 15 mul sub moveto
    (The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.) show } for
  showpage } for
PS
ps2pdf "$work/doc.ps" "$work/doc.pdf"
mkdir -p "$work/pages"
pdftoppm -r 300 -jpeg -jpegopt quality=85 "$work/doc.pdf" "$work/pages/p"


bare_ocr() {
  fresh
  local p pdfs=()
  for p in "$work"/pages/p-*.jpg; do
    tesseract --tessdata-dir "$tessdata" "$p" "$work/out/$(basename "$p" .jpg)" -l eng --dpi 300 pdf 2> /dev/null
    pdfs+=("$work/out/$(basename "$p" .jpg).pdf")
  done
  qpdf --empty --pages "${pdfs[@]}" -- "$work/out/joined.pdf"
}
velk_ocr() {
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc.pdf\"],\"options\":{\"op\":\"ocr\",\"languages\":[\"eng\"]},\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"' || { echo "the ocr job did not finish" >&2; exit 1; }
}
ocrmypdf_ocr() { fresh; ocrmypdf -q -l eng --force-ocr "$work/doc.pdf" "$work/out/doc.pdf"; }

bare=$(for _ in 1 2 3; do timed bare_ocr; done | median)
velk=$(for _ in 1 2 3; do timed velk_ocr; done | median)
printf 'cores: %s\n' "$(nproc)"
awk -v a="$bare" -v b="$velk" \
  'BEGIN{printf "20 pages ocr (eng)   tesseract+qpdf %7.3f s   velk %7.3f s   ratio %.3f\n", a, b, b/a}'
if command -v ocrmypdf > /dev/null; then
  other=$(for _ in 1 2 3; do timed ocrmypdf_ocr; done | median)
  awk -v a="$other" -v b="$velk" \
    'BEGIN{printf "20 pages ocr (eng)   ocrmypdf       %7.3f s   velk %7.3f s   ratio %.3f\n", a, b, b/a}'
else
  echo "ocrmypdf is not installed: skipped"
fi
