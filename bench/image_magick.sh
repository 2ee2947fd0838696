#!/bin/bash
# The image tool beside ImageMagick's convert, in one run: 24 photos of
# 4000 x 3000 (JPEG)
#  1. with the Email preset (JPG, quality 80, at most 1600 x 1600), and
#  2. to full-size PNG,
# once through velk-invoke (one job a photo, PARALLEL jobs at once) and once
# with `convert` doing the same (MAGICK_THREAD_LIMIT=1, PARALLEL at once).
# Prints the wall times, the ratios program / convert (target for the Email
# preset: at most 1.0) and the peak memory of one program run.
#
#   bench/image_magick.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
parallel=${PARALLEL:-4}
mkdir -p "$XDG_CONFIG_HOME/com.zurozovad.pdf" "$work/in"
printf '{"parallelJobs":%s,"hardwareEncoding":false}\n' "$parallel" > "$XDG_CONFIG_HOME/com.zurozovad.pdf/app.json"

echo "making 24 photos of 4000 x 3000..." >&2
convert -size 1000x750 plasma:fractal -blur 0x1 -resize 4000x3000\! -attenuate 0.3 +noise Gaussian \
  -quality 90 "$work/in/photo00.jpg"
for i in $(seq -w 1 23); do cp "$work/in/photo00.jpg" "$work/in/photo$i.jpg"; done
inputs=$(ls "$work/in"/*.jpg | python3 -c 'import json,sys; print(json.dumps([l.strip() for l in sys.stdin]))')


velk() {  # options-json
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"image\",\"inputs\":$inputs,\"options\":$1,\"outputDir\":\"$work/out\"}" \
    | tail -1 | python3 -c 'import json,sys; j=json.load(sys.stdin); sys.exit(0 if all(x["status"]["state"]=="done" for x in j) and len(j)==24 else 1)'
}
magick() {  # convert arguments between input and output; output extension
  fresh
  ls "$work/in"/*.jpg | MAGICK_THREAD_LIMIT=1 xargs -P "$parallel" -I{} sh -c \
    "convert {} $1 \"$work/out/\$(basename {} .jpg).$2\""
}

email='{"format":"jpg","quality":80,"resize":{"mode":"max","width":1600,"height":1600}}'
png='{"format":"png"}'
me=$(timed magick "-resize '1600x1600>' -quality 80" jpg)
ve=$(timed velk "$email")
mp=$(timed magick "" png)
vp=$(timed velk "$png")
awk -v a="$me" -v b="$ve" 'BEGIN{printf "24 photos, Email preset   convert %7.2f s   velk %7.2f s   ratio %.3f\n", a, b, b/a}'
awk -v a="$mp" -v b="$vp" 'BEGIN{printf "24 photos, full-size PNG  convert %7.2f s   velk %7.2f s   ratio %.3f\n", a, b, b/a}'

fresh
peak=$(/usr/bin/time -f %M "$invoke" --wait enqueue_jobs \
  "{\"tool\":\"image\",\"inputs\":[\"$work/in/photo00.jpg\"],\"options\":$png,\"outputDir\":\"$work/out\"}" 2>&1 >/dev/null | tail -1)
echo "one photo to PNG: peak memory $((peak / 1024)) MiB"
