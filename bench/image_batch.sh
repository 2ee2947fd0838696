#!/bin/bash
# A batch of camera pictures made smaller, the image tool beside libvips and
# ImageMagick on the same cores (taskset), alternating, ROUNDS rounds:
#  1. PHOTOS photos of 4000 x 3000 (noise over shading, JPEG) to at most
#     1600 px, JPEG quality 85: velk-invoke (one job a photo, 4 at once)
#     against four `vipsthumbnail` processes, each given a quarter of the
#     photos (VIPS_CONCURRENCY=1). Goal: ratio at most 1.2.
#  2. The Email preset (JPG, quality 80, at most 1600 x 1600) against four
#     `convert` processes with the `-define jpeg:size=` hint
#     (MAGICK_THREAD_LIMIT=1). Goal: ratio at most 0.6.
#  3. The peak memory of the process tree for a 1 MB PNG declaring
#     16000 x 16000 RGBA, to JPEG, PNG and WebP, and for a tiny PNG declaring
#     1 x 100,000,000 pixels, with the job's outcome.
# Needs libvips-tools (vips, vipsthumbnail) and ImageMagick; without libvips
# parts 1 and 2 are skipped.
#
#   [PHOTOS=200] [ROUNDS=3] [CORES=0-3] bench/image_batch.sh [BUILD_DIR]
# (PHOTOS=0 runs only the memory part.)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
photos=${PHOTOS:-200}
rounds=${ROUNDS:-3}
cores=${CORES:-0-3}
mkdir -p "$XDG_CONFIG_HOME/com.zurozovad.pdf" "$work/in"
printf '{"parallelJobs":4,"hardwareEncoding":false}\n' > "$XDG_CONFIG_HOME/com.zurozovad.pdf/app.json"

photo_bench() {
  echo "making $photos photos of 4000 x 3000..." >&2
  for k in 0 1 2 3; do
    convert -seed $((k + 1)) -size 1000x750 plasma:fractal -blur 0x1 -resize 4000x3000\! -attenuate 0.6 \
      +noise Gaussian -quality 90 "$work/seed$k.jpg"
  done
  for i in $(seq 1 "$photos"); do cp "$work/seed$((i % 4)).jpg" "$work/in/photo$(printf %03d "$i").jpg"; done
  inputs=$(ls "$work/in"/*.jpg | python3 -c 'import json,sys; print(json.dumps([l.strip() for l in sys.stdin]))')

  velk() {  # options-json
    fresh
    taskset -c "$cores" "$invoke" --wait enqueue_jobs \
      "{\"tool\":\"image\",\"inputs\":$inputs,\"options\":$1,\"outputDir\":\"$work/out\"}" | tail -1 |
      python3 -c "import json,sys; j=json.load(sys.stdin); sys.exit(0 if len(j)==$photos and all(x['status']['state']=='done' for x in j) else 1)"
  }
  vips_side() {
    fresh
    ls "$work/in"/*.jpg | VIPS_CONCURRENCY=1 taskset -c "$cores" xargs -P 4 -n $(((photos + 3) / 4)) \
      vipsthumbnail -s 1600 -o "$work/out/%s.jpg[Q=85]"
  }
  magick_side() {
    fresh
    ls "$work/in"/*.jpg | MAGICK_THREAD_LIMIT=1 taskset -c "$cores" xargs -P 4 -I{} sh -c \
      "convert -define jpeg:size=3200x3200 {} -resize '1600x1600>' -quality 80 \"$work/out/\$(basename {})\""
  }
  local q85='{"format":"jpg","quality":85,"resize":{"mode":"max","width":1600,"height":1600}}'
  local email='{"format":"jpg","quality":80,"resize":{"mode":"max","width":1600,"height":1600}}'
  : > "$work/t_velk"; : > "$work/t_vips"; : > "$work/t_email"; : > "$work/t_magick"
  for r in $(seq 1 "$rounds"); do
    timed velk "$q85" >> "$work/t_velk"
    timed vips_side >> "$work/t_vips"
    timed magick_side >> "$work/t_magick"
    timed velk "$email" >> "$work/t_email"
    echo "round $r: velk $(tail -1 "$work/t_velk") s, vips $(tail -1 "$work/t_vips") s," \
      "convert $(tail -1 "$work/t_magick") s, velk Email $(tail -1 "$work/t_email") s" >&2
  done
  local a b c d
  a=$(median < "$work/t_velk"); b=$(median < "$work/t_vips"); c=$(median < "$work/t_email"); d=$(median < "$work/t_magick")
  awk -v a="$a" -v b="$b" -v n="$photos" -v r="$rounds" 'BEGIN{printf "%d photos to 1600 px q85 (median of %d)  velk %7.2f s   vipsthumbnail %7.2f s   ratio %.3f (goal <= 1.2)\n", n, r, a, b, a/b}'
  awk -v a="$c" -v b="$d" -v n="$photos" -v r="$rounds" 'BEGIN{printf "%d photos, Email preset (median of %d)   velk %7.2f s   convert+hint  %7.2f s   ratio %.3f (goal <= 0.6)\n", n, r, a, b, a/b}'
}

if [ "$photos" -eq 0 ]; then
  echo "PHOTOS=0: only the memory part" >&2
elif command -v vipsthumbnail > /dev/null && command -v convert > /dev/null; then
  photo_bench
else
  echo "skipping the photo batch: it needs vipsthumbnail (apt-get install libvips-tools) and ImageMagick" >&2
fi

# A PNG declaring W x H RGBA whose data holds ROWS rows of zeros.
png_of_zeros() { python3 "$root/tests/support/png_of_zeros.py" "$@"; }
png_of_zeros 16000 16000 16000 "$work/huge.png"
png_of_zeros 1 100000000 1 "$work/tall.png"
for c in "huge.png jpg" "huge.png png" "huge.png webp" "tall.png png"; do
  set -- $c
  fresh
  status=$(python3 "$root/bench/mem_tree.py" "$work/peak" "$invoke" --wait enqueue_jobs \
    "{\"tool\":\"image\",\"inputs\":[\"$work/$1\"],\"options\":{\"format\":\"$2\"},\"outputDir\":\"$work/out\"}" |
    tail -1 | python3 -c 'import json,sys; s=json.load(sys.stdin)[0]["status"]; print(s["state"], s.get("error", ""))')
  read -r rss pss _ < "$work/peak"
  printf '%-9s (%s bytes) to %-4s: peak %5d MiB   %s\n' "$1" "$(stat -c %s "$work/$1")" "$2" $((rss / 1024)) "$status"
done
