#!/bin/bash
# The conversions out of PDF beside the bare engines, in one run:
#  - "toPdfa" of PAGES Letter pages (default 20, velk-invoke) beside the same
#    pipeline made of bare engines: `pdftoppm -r 200 -jpeg -jpegopt
#    quality=85`, the pages split among as many pdftoppm processes as there
#    are cores, then the typst sidecar with `--pdf-standard a-2b` on a source
#    placing those pictures (the bare layer: no text over them);
#  - "toOffice" docx of the PDF beside bare `soffice --convert-to` with a
#    fresh profile, and, for reference, with a warm profile kept between runs.
# Both sides are pinned to CPUS (default 0-3); ROUNDS rounds (default 3),
# taking turns; prints the medians and ratios program / bare engines.
#
#   bench/pdf_conversions.sh [BUILD_DIR]     (default: build)
#   PAGES=20 ROUNDS=3 CPUS=0-3 bench/pdf_conversions.sh
#   ONLY_PDFA=1 bench/pdf_conversions.sh      (the toPdfa row alone)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
source "$(dirname "$0")/pdf_bench_lib.sh"
pages=${PAGES:-20}
typst="$build/typst/typst"
[ -x "$typst" ] || { echo "no $typst: build first" >&2; exit 1; }
command -v pdftoppm > /dev/null || { echo "pdftoppm (poppler-utils) is needed" >&2; exit 1; }
soffice=$(command -v soffice || echo /usr/lib/libreoffice/program/soffice)
[ -n "${ONLY_PDFA:-}" ] || [ -x "$soffice" ] || { echo "LibreOffice (soffice) is needed" >&2; exit 1; }

# Pages of text and shapes.
text_pages_pdf "$pages" "$work/doc.pdf"

fresh() { rm -rf "$work/out" "$work/bare"; mkdir -p "$work/out" "$work/bare"; }
job() {
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc.pdf\"],\"options\":$1,\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"' || { echo "the job $1 did not finish" >&2; exit 1; }
}

pdfa_range() { pdftoppm -r 200 -jpeg -jpegopt quality=85 -f "$1" -l "$2" "$work/doc.pdf" "$work/bare/p"; }
bare_pdfa() {
  fresh
  split_pages "$pages" pdfa_range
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

compare "toPdfa, $pages Letter pages" bare_pdfa velk_pdfa
[ -z "${ONLY_PDFA:-}" ] || exit 0
compare "toOffice docx, $pages pages (fresh profile)" bare_office_fresh velk_office
bare_office_warm > /dev/null 2>&1  # makes the warm profile
compare "toOffice docx, $pages pages (warm profile)" bare_office_warm velk_office
