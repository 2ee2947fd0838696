#!/bin/bash
# The video tools beside bare ffmpeg, in one run:
#  1. a generated 60 s 1080p30 clip with sound to MP4 (quality medium) through
#     velk-invoke, with a new user's settings (hardware encoding on: on a
#     computer without a hardware encoder the arguments are the same) and with
#     hardware encoding off, and bare ffmpeg given the identical argument list;
#     the three take turns. Prints the medians and the ratios program / ffmpeg
#     (target: at most 1.02). SECONDS_OF_CLIP shortens the clip.
#  2. apart: the cost of the first H.264 encoder probe (a 1 s clip converted with
#     hardware encoding on, minus the same with it off).
#  3. the compressor's accuracy: targets 10 MB and 25 MB on the clip; prints
#     output / target and the number of runs (target: every output at most the
#     target, most within 0.9-1.0).
#
#   bench/video_ffmpeg.sh [BUILD_DIR]     (default: build)
#   CONVERT_ONLY=1 bench/video_ffmpeg.sh  (the conversion rows alone)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
ffmpeg="$build/ffmpeg"
[ -x "$ffmpeg" ] || ffmpeg=$(command -v ffmpeg)
rounds=${ROUNDS:-3}
prefs_dir="$XDG_CONFIG_HOME/com.zurozovad.pdf"
mkdir -p "$prefs_dir"
hardware() { printf '{"parallelJobs":null,"hardwareEncoding":%s}\n' "$1" > "$prefs_dir/app.json"; }
new_user() { rm -f "$prefs_dir/app.json"; }
secs=${SECONDS_OF_CLIP:-60}

echo "making the clips..." >&2
"$ffmpeg" -hide_banner -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=$secs \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=$secs -c:v libx264 -preset veryfast -b:v 8000k \
  -c:a aac -b:a 160k "$work/clip.mp4"
"$ffmpeg" -hide_banner -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=1 "$work/tiny.mp4"

job() {  # tool input options-json [--events]  (events are written to stderr)
  "$invoke" --wait ${4:-} enqueue_jobs \
    "{\"tool\":\"$1\",\"inputs\":[\"$2\"],\"options\":$3,\"outputDir\":\"$work/out\"}"
}

# What the program runs for this clip (1920x1080 at 30 fps, medium: 4355k).
bare_convert() {
  fresh
  "$ffmpeg" -hide_banner -nostdin -y -i "$work/clip.mp4" -map 0:v:0 -map 0:a:0 \
    -vf 'scale=trunc(iw/2)*2:trunc(ih/2)*2' -c:v libx264 -pix_fmt yuv420p -b:v 4355k -c:a aac -b:a 192k \
    -movflags +faststart -sn -dn -f mp4 -progress pipe:1 -nostats "$work/out/.clip.part" 2> /dev/null
}
velk_convert() { fresh; job video "$work/clip.mp4" '{"format":"mp4"}' | grep -q '"done"'; }
# The same job sent to one long-running back end, as the window's is: what a
# person waits for after pressing Convert, without a process start.
served_convert() {
  fresh
  served_job "{\"tool\":\"video\",\"inputs\":[\"$work/clip.mp4\"],\"options\":{\"format\":\"mp4\"},\"outputDir\":\"$work/out\"}"
}

new_user
start_served
served_convert  # the back end's first job warms it, as a window's would be
bare=() velk=() velk_off=() running=()
for _ in $(seq 1 "$rounds"); do
  bare+=("$(timed bare_convert)")
  new_user
  velk+=("$(timed velk_convert)")
  running+=("$(timed served_convert)")
  hardware false
  velk_off+=("$(timed velk_convert)")
done
b=$(printf '%s\n' "${bare[@]}" | median)
v=$(printf '%s\n' "${velk[@]}" | median)
o=$(printf '%s\n' "${velk_off[@]}" | median)
r=$(printf "%s\n" "${running[@]}" | median)
echo "rounds: $rounds (bare, new user, long-running back end, hardware off in turn); load now: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$b" -v b="$v" -v s="$secs" \
  'BEGIN{printf "%d s 1080p30 to mp4, new user      ffmpeg %8.3f s   velk %8.3f s   ratio %.3f\n", s, a, b, b/a}'
awk -v a="$b" -v b="$o" -v s="$secs" \
  'BEGIN{printf "%d s 1080p30 to mp4, hardware off  ffmpeg %8.3f s   velk %8.3f s   ratio %.3f\n", s, a, b, b/a}'
awk -v a="$b" -v b="$r" -v s="$secs" \
  'BEGIN{printf "%d s 1080p30 to mp4, running back end ffmpeg %8.3f s   velk %8.3f s   ratio %.3f\n", s, a, b, b/a}'

[ -z "${CONVERT_ONLY:-}" ] || exit 0

tiny() { fresh; job video "$work/tiny.mp4" '{"format":"mp4"}' | grep -q '"done"'; }
off=$(timed tiny)
hardware true
on=$(timed tiny)
hardware false
awk -v a="$off" -v b="$on" 'BEGIN{printf "first encoder probe        %.3f s (1 s clip: %.3f s with the probe, %.3f s without)\n", b-a, b, a}'

for mb in 10 25; do
  fresh
  events=$(job compress "$work/clip.mp4" "{\"mode\":{\"kind\":\"target\",\"mb\":$mb}}" --events 2>&1)
  out=$(find "$work/out" -name '*(compressed).mp4' | head -1)
  [ -n "$out" ] || { echo "the $mb MB compression did not finish" >&2; exit 1; }
  bytes=$(stat -c %s "$out")
  # Runs report 0..0.6, 0.6..0.8 and 0.8..1.0 of the bar.
  runs=$(printf '%s\n' "$events" | python3 -c '
import json, sys
top = 0.0
for line in sys.stdin:
    try: e = json.loads(line)
    except ValueError: continue
    if isinstance(e, dict) and e.get("event") == "job://progress":
        p = e["payload"].get("progress")
        if isinstance(p, (int, float)) and p < 1: top = max(top, p)
print(1 if top <= 0.6 else 2 if top <= 0.8 else 3)')
  awk -v m="$mb" -v s="$bytes" -v r="$runs" \
    'BEGIN{printf "compress to %3d MB         %10d bytes   output/target %.3f   runs %d\n", m, s, s/(m*1000000), r}'
done
