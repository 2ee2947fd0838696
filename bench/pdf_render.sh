#!/bin/bash
# Rendering 100 Letter pages at 150 dpi: the program's "toImages" job (PNG,
# velk-invoke) beside bare `pdftoppm -r 150` in one run; and thumbnails of the
# 100 pages ("pdf_thumbnails", 400 px) beside `pdftoppm -scale-to 400 -jpeg`.
# Prints each median of 3 runs and the ratio program / pdftoppm.
#
#   bench/pdf_render.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
invoke="$build/velk-invoke"
[ -x "$invoke" ] || { echo "no $invoke: build first" >&2; exit 1; }
command -v pdftoppm > /dev/null || { echo "pdftoppm (poppler-utils) is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

# 100 pages of text and shapes.
cat > "$work/doc.ps" <<'PS'
%!PS
<< /PageSize [612 792] >> setpagedevice
1 1 100 { /n exch def
  /Helvetica-Bold findfont 28 scalefont setfont 72 720 moveto (Chapter ) show n 3 string cvs show
  /Times-Roman findfont 11 scalefont setfont
  0 1 44 { /l exch def 72 690 l 14 mul sub moveto
    (The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.) show } for
  0.2 0.4 0.8 setrgbcolor 400 80 moveto 100 0 rlineto 0 60 rlineto -100 0 rlineto closepath fill
  0 setgray 2 setlinewidth 72 60 moveto 540 60 lineto stroke
  showpage } for
PS
ps2pdf "$work/doc.ps" "$work/doc.pdf"

now() { date +%s.%N; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null; t1=$(now); awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f\n", b-a}'; }
median() { sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }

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
