#!/bin/bash
# Pages to pictures beside pdftoppm on the same cores, in one run:
#  - "toImages" PNG at 150 dpi of PAGES photo pages (default 100) and of PAGES
#    text pages, beside pdftoppm -png -r 150;
#  - "pdf_thumbnails" 140 px wide of the photo pages, beside pdftoppm -jpeg
#    (quality 75, the program's) scaled to 140 px wide.
# Both sides are pinned to CPUS (default 0-3) and the peer's pages are split
# among as many pdftoppm processes as there are cores there; ROUNDS rounds
# (default 3), taking turns. Prints the medians and ratios, then what each side
# wrote (pixel size, colour type, zlib level and bytes), which must match.
#
#   bench/pdf_render.sh [BUILD_DIR]          (default: build)
#   PAGES=24 ROUNDS=3 CPUS=0-3 bench/pdf_render.sh
# The photos are 2400 x 1800 JPEGs (ffmpeg), one per Letter page (img2pdf).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
source "$(dirname "$0")/pdf_bench_lib.sh"
pages=${PAGES:-100}
for tool in pdftoppm ffmpeg img2pdf python3; do
  command -v $tool > /dev/null || { echo "$tool is needed (poppler-utils, ffmpeg, img2pdf)" >&2; exit 1; }
done

text_pages_pdf "$pages" "$work/text.pdf" "0 setgray 2 setlinewidth 72 60 moveto 540 60 lineto stroke"
mkdir -p "$work/jpg"
photo() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "gradients=s=2400x1800:seed=$1:nb_colors=6" \
    -vf "noise=alls=24:allf=t:all_seed=$1,format=yuvj420p" -frames:v 1 -q:v 4 "$(printf '%s/jpg/p%04d.jpg' "$work" "$1")"
}
export -f photo
export work
seq 1 "$pages" | xargs -P "$ncpu" -I{} bash -c 'photo {}'
img2pdf --pagesize Letter -o "$work/photo.pdf" "$work"/jpg/*.jpg

doc=
peer_png_range() { pdftoppm -png -r 150 -f "$1" -l "$2" "$doc" "$work/out/p"; }
peer_png() { fresh; split_pages "$pages" peer_png_range; }
velk_png() {
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$doc\"],\"options\":{\"op\":\"toImages\",\"format\":\"png\",\"dpi\":150},\"outputDir\":\"$work/out\"}" \
    | grep -q '"done"'
}
# -scale-to-x with -scale-to-y -1 keeps the page's proportions, as the program does.
peer_thumbs_range() { pdftoppm -jpeg -jpegopt quality=75 -scale-to-x 140 -scale-to-y -1 -f "$1" -l "$2" "$doc" "$work/out/t"; }
peer_thumbs() { fresh; split_pages "$pages" peer_thumbs_range; }
velk_thumbs() { fresh; "$invoke" pdf_thumbnails "{\"path\":\"$doc\",\"width\":140}" > "$work/out/thumbs.json"; }

# What the last run of each side wrote: the first picture's description and all bytes.
describe_png() {  # label
  local first
  first=$(find "$work/out" -name '*.png' | sort | head -n 1)
  python3 - "$1" "$first" "$(folder_bytes "$work/out")" <<'PY'
import struct, sys
label, path, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
d = open(path, 'rb').read()
w, h, depth, ctype = struct.unpack('>IIBB', d[16:26])
i, level = 8, '?'
while i < len(d):
    n, = struct.unpack('>I', d[i:i + 4])
    if d[i + 4:i + 8] == b'IDAT':
        level = ['fastest', 'fast', 'default', 'best'][d[i + 9] >> 6]
        break
    i += 12 + n
print(f"  {label:<20} {w} x {h}, {['grey', '', 'RGB', 'palette', 'grey+alpha', '', 'RGBA'][ctype]}, zlib {level}, {total / 1e6:.1f} MB in all")
PY
}
kept=()
png_row() {  # name pdf
  doc=$2
  compare "$1" peer_png velk_png
  velk_png; kept+=("$(describe_png "velk $1")")
  peer_png; kept+=("$(describe_png "pdftoppm $1")")
}
png_row "toImages png 150 dpi, $pages photo pages" "$work/photo.pdf"
png_row "toImages png 150 dpi, $pages text pages" "$work/text.pdf"
doc=$work/photo.pdf
compare "thumbnails 140 px, $pages photo pages" peer_thumbs velk_thumbs
velk_thumbs
python3 - "$work/out/thumbs.json" <<'PY'
import base64, json, struct, sys
url = json.load(open(sys.argv[1]))[0]
d = base64.b64decode(url.split(',', 1)[1])
i = 2
while i < len(d):
    marker, n = d[i + 1], struct.unpack('>H', d[i + 2:i + 4])[0]
    if marker in (0xC0, 0xC1, 0xC2):
        h, w = struct.unpack('>HH', d[i + 5:i + 9])
        print(f"  velk thumbnails      {w} x {h}")
        break
    i += 2 + n
PY
peer_thumbs
printf '  pdftoppm thumbnails  %s\n' "$(python3 -c '
import struct,sys
d=open(sys.argv[1],"rb").read(); i=2
while i<len(d):
    m,n=d[i+1],struct.unpack(">H",d[i+2:i+4])[0]
    if m in (0xC0,0xC1,0xC2): h,w=struct.unpack(">HH",d[i+5:i+9]); print(f"{w} x {h}"); break
    i+=2+n' "$(find "$work/out" -name '*.jpg' | sort | head -n 1)")"
printf '%s\n' "${kept[@]}"
