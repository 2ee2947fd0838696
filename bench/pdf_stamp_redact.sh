#!/bin/bash
# Redacting a word found on every page of a 100-page PDF ("redact" job through
# velk-invoke: each page rendered at 200 dpi, painted, stored as a picture)
# beside bare `pdftoppm -r 200` of the same pages in one run; and stamping
# page numbers on 500 pages ("stamp" job), reported per page.
# Prints each median of 3 runs, the ratio program / pdftoppm, and the peak
# memory of the PDFium helper.
#
#   bench/pdf_stamp_redact.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
command -v pdftoppm > /dev/null || { echo "pdftoppm (poppler-utils) is needed" >&2; exit 1; }

# Pages of text and shapes, each naming the project code once.
project_code="72 40 moveto (Project code BLUEHERON, page ) show n 3 string cvs show"
text_pages_pdf 100 "$work/doc100.pdf" "$project_code"
text_pages_pdf 500 "$work/doc500.pdf" "$project_code"

job() {  # input options-json
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$1\"],\"options\":$2,\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"' || { echo "the job $2 did not finish" >&2; exit 1; }
}

bare_render() { fresh; pdftoppm -r 200 "$work/doc100.pdf" "$work/out/p"; }
velk_redact() { job "$work/doc100.pdf" '{"op":"redact","terms":["blueheron"]}'; }
velk_numbers() { job "$work/doc500.pdf" '{"op":"stamp","spec":{"pageNumbers":{"format":"Page {n} of {total}"}}}'; }

bare=$(for _ in 1 2 3; do timed bare_render; done | median)
velk=$(for _ in 1 2 3; do timed velk_redact; done | median)
awk -v a="$bare" -v b="$velk" \
  'BEGIN{printf "%-40s pdftoppm %7.3f s   velk %7.3f s   ratio %.3f\n", "redact 100 pages, a hit on each (200 dpi)", a, b, b/a}'
echo "  redacted file: $(du -k "$work/out/"*.pdf | cut -f1) KB"
numbers=$(for _ in 1 2 3; do timed velk_numbers; done | median)
awk -v t="$numbers" 'BEGIN{printf "%-40s %7.3f s   %.2f ms per page\n", "page numbers on 500 pages", t, t * 1000 / 500}'

# Peak memory of the helper doing the redaction.
if [ -x /usr/bin/time ]; then
  peak=$(/usr/bin/time -f %M "$build/velk-pdfium" redact input="$work/doc100.pdf" output="$work/peak.pdf" \
    'terms=["blueheron"]' 2>&1 > /dev/null | tail -n 1)
  echo "  redaction helper peak memory: $((peak / 1024)) MB"
fi
