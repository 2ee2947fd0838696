#!/bin/bash
# Rendering 100 Letter pages at 150 dpi: the program's "toImages" job (PNG,
# velk-invoke) beside bare `pdftoppm -r 150` in one run; and thumbnails of the
# 100 pages ("pdf_thumbnails", 400 px) beside `pdftoppm -scale-to 400 -jpeg`.
# Prints each median of 3 runs and the ratio program / pdftoppm.
#
#   bench/pdf_render.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
command -v pdftoppm > /dev/null || { echo "pdftoppm (poppler-utils) is needed" >&2; exit 1; }

# 100 pages of text and shapes.
text_pages_pdf 100 "$work/doc.pdf" "0 setgray 2 setlinewidth 72 60 moveto 540 60 lineto stroke"


bare_render() { fresh; pdftoppm -r 150 "$work/doc.pdf" "$work/out/p"; }
velk_render() {
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc.pdf\"],\"options\":{\"op\":\"toImages\",\"format\":\"png\",\"dpi\":150},\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"' || { echo "the toImages job did not finish" >&2; exit 1; }
}
bare_thumbs() { fresh; pdftoppm -scale-to 400 -jpeg -jpegopt quality=75 "$work/doc.pdf" "$work/out/t"; }
velk_thumbs() { "$invoke" pdf_thumbnails "{\"path\":\"$work/doc.pdf\",\"width\":400}" > "$work/thumbs.json"; }

report() {  # name bare-fn velk-fn
  local bare velk
  bare=$(for _ in 1 2 3; do timed "$2"; done | median)
  velk=$(for _ in 1 2 3; do timed "$3"; done | median)
  awk -v n="$1" -v a="$bare" -v b="$velk" \
    'BEGIN{printf "%-36s pdftoppm %7.3f s   velk %7.3f s   ratio %.3f\n", n, a, b, b/a}'
}
report "100 pages at 150 dpi (toImages png)" bare_render velk_render
report "100 thumbnails 400 px (jpeg)" bare_thumbs velk_thumbs
