#!/bin/bash
# The conversions out of PDF beside the bare engines, in one run:
#  - "toPdfa" of 20 Letter pages (velk-invoke) beside the same pipeline made of
#    bare engines: `pdftoppm -r 200 -jpeg -jpegopt quality=85`, then the typst
#    sidecar with `--pdf-standard a-2b` on a source placing those pictures;
#  - "toOffice" docx of a 20-page PDF beside bare `soffice --convert-to` with a
#    fresh profile, and, for reference, with a warm profile kept between runs.
# Prints each median of 3 runs and the ratio program / bare engines.
#
#   bench/pdf_conversions.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
typst="$build/typst/typst"
[ -x "$typst" ] || { echo "no $typst: build first" >&2; exit 1; }
command -v pdftoppm > /dev/null || { echo "pdftoppm (poppler-utils) is needed" >&2; exit 1; }
soffice=$(command -v soffice || echo /usr/lib/libreoffice/program/soffice)
[ -x "$soffice" ] || { echo "LibreOffice (soffice) is needed" >&2; exit 1; }

# 20 pages of text and shapes.
text_pages_pdf 20 "$work/doc.pdf"

fresh() { rm -rf "$work/out" "$work/bare"; mkdir -p "$work/out" "$work/bare"; }
job() {
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc.pdf\"],\"options\":$1,\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"' || { echo "the job $1 did not finish" >&2; exit 1; }
}

bare_pdfa() {
  fresh
  pdftoppm -r 200 -jpeg -jpegopt quality=85 "$work/doc.pdf" "$work/bare/p"
  {
    for p in "$work"/bare/p-*.jpg; do
      printf '#page(width: 612pt, height: 792pt, margin: 0pt)[#place(top + left, image("%s", width: 100%%, height: 100%%))]\n' \
        "$(basename "$p")"
    done
  } > "$work/bare/doc.typ"
  "$typst" compile --pdf-standard a-2b --root "$work/bare" "$work/bare/doc.typ" "$work/bare/doc.pdf"
}
velk_pdfa() { fresh; job '{"op":"toPdfa"}'; }

convert_args=(--headless --norestore --nolockcheck --nodefault --infilter=writer_pdf_import
              --convert-to "docx:MS Word 2007 XML" --outdir "$work/bare" "$work/doc.pdf")
bare_office_fresh() { fresh; rm -rf "$work/profile"; "$soffice" "-env:UserInstallation=file://$work/profile" "${convert_args[@]}"; }
bare_office_warm() { fresh; "$soffice" "-env:UserInstallation=file://$work/warm" "${convert_args[@]}"; }
velk_office() { fresh; job '{"op":"toOffice","format":"docx"}'; }

report() {  # name bare-fn velk-fn
  local bare velk
  bare=$(for _ in 1 2 3; do timed "$2"; done | median)
  velk=$(for _ in 1 2 3; do timed "$3"; done | median)
  awk -v n="$1" -v a="$bare" -v b="$velk" \
    'BEGIN{printf "%-44s bare %7.3f s   velk %7.3f s   ratio %.3f\n", n, a, b, b/a}'
}
report "toPdfa, 20 Letter pages" bare_pdfa velk_pdfa
report "toOffice docx, 20 pages (fresh profile)" bare_office_fresh velk_office
bare_office_warm > /dev/null 2>&1  # makes the warm profile
report "toOffice docx, 20 pages (warm profile)" bare_office_warm velk_office
