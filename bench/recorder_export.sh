#!/bin/bash
# The recording export beside bare ffmpeg, in one run: a generated 60 s
# 1080p30 recording with sound, two parts (the second at 1.5x and muted) and
# two title cards, quality medium, hardware encoding off, through velk-invoke;
# and bare ffmpeg given the identical argument list in a folder holding the
# same card files. The two take turns. Prints the medians and the ratio
# program / ffmpeg (target: at most 1.02). Then the peak memory of an export
# whose second part lies 45 s earlier in the recording than its first (10 s
# of it), beside bare ffmpeg cutting both parts from one opening of the
# recording, which holds every frame of the second part until its turn.
#
#   bench/recorder_export.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
ffmpeg="$build/ffmpeg"
[ -x "$ffmpeg" ] || ffmpeg=$(command -v ffmpeg)
rounds=${ROUNDS:-3}
mkdir -p "$XDG_CONFIG_HOME/com.zurozovad.pdf" "$work/cards"
printf '{"parallelJobs":null,"hardwareEncoding":false}\n' > "$XDG_CONFIG_HOME/com.zurozovad.pdf/app.json"

echo "making the recording..." >&2
"$ffmpeg" -hide_banner -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -preset veryfast -b:v 8000k \
  -c:a aac -b:a 160k "$work/rec.mp4"

intro='Velk export
bench'
outro='Thanks for watching'
printf '%s' "$intro" > "$work/cards/intro.txt"
printf '%s' "$outro" > "$work/cards/outro.txt"
options=$(python3 -c 'import json,sys; print(json.dumps({
  "segments": [{"start": 0, "end": 25, "speed": 1, "muted": False},
               {"start": 30, "end": 55, "speed": 1.5, "muted": True}],
  "quality": "medium",
  "intro": {"text": sys.argv[1], "seconds": 3}, "outro": {"text": sys.argv[2], "seconds": 3}}))' "$intro" "$outro")

# The card font the program's lookup answers (Liberation Sans, else DejaVu Sans).
font=$(fc-list -f '%{file}\n' ':family=Liberation Sans:style=Regular' | head -1)
[ -n "$font" ] || font=$(fc-list -f '%{file}\n' ':family=DejaVu Sans:style=Book' | head -1)
fontopt=${font:+fontfile=\'$font\':}
card() {  # input name
  echo "[$1:v]drawtext=${fontopt}textfile=$2.txt:expansion=none:fontcolor=white:fontsize=h/12:line_spacing=27:x=(w-text_w)/2:y=(h-text_h)/2,scale=1920:1080,setsar=1,format=yuv420p[$2v]"
}
stereo='aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo'
graph="[0:v]trim=start=0.000:end=25.000,setpts=(PTS-0.000/TB)/1[v0];[0:a]atrim=start=0.000:end=25.000,asetpts=PTS-STARTPTS[a0];"
graph+="[0:v]trim=start=30.000:end=55.000,setpts=(PTS-30.000/TB)/1.5[v1];[0:a]atrim=start=30.000:end=55.000,asetpts=PTS-STARTPTS,atempo=1.5,volume=0[a1];"
graph+="[v0][a0][v1][a1]concat=n=2:v=1:a=1[parts][mainraw];"
graph+="[parts]fps=30:start_time=0,trim=end=41.667,scale=1920:1080,setsar=1,format=yuv420p[mainv];"
graph+="$(card 1 intro);[2:a]$stereo[introa];$(card 3 outro);[4:a]$stereo[outroa];[mainraw]$stereo[maina];"
graph+="[introv][introa][mainv][maina][outrov][outroa]concat=n=3:v=1:a=1[vout][aout]"


bare_export() {
  fresh
  (cd "$work/cards" && "$ffmpeg" -hide_banner -nostdin -y -i "$work/rec.mp4" \
    -f lavfi -t 3.000 -i color=c=0x0B1524:s=1920x1080:r=30 -f lavfi -t 3.000 -i anullsrc=r=48000:cl=stereo \
    -f lavfi -t 3.000 -i color=c=0x0B1524:s=1920x1080:r=30 -f lavfi -t 3.000 -i anullsrc=r=48000:cl=stereo \
    -filter_complex "$graph" -map '[vout]' -map '[aout]' -c:a aac -b:a 192k -c:v libx264 -pix_fmt yuv420p \
    -b:v 4355k -movflags +faststart -f mp4 -progress pipe:1 -nostats "$work/out/.rec.part" 2> /dev/null)
}
velk_export() {
  fresh
  "$invoke" --wait enqueue_jobs \
    "$(python3 -c 'import json,sys; print(json.dumps({"tool":"recorder","inputs":[sys.argv[1]],"options":json.loads(sys.argv[2]),"outputDir":sys.argv[3]}))' \
       "$work/rec.mp4" "$options" "$work/out")" | grep -q '"done"'
}

bare=() velk=()
for _ in $(seq 1 "$rounds"); do
  bare+=("$(timed bare_export)")
  velk+=("$(timed velk_export)")
done
b=$(printf '%s\n' "${bare[@]}" | median)
v=$(printf '%s\n' "${velk[@]}" | median)
len=$("$build/ffprobe" -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/out/rec (edited).mp4" 2>/dev/null || echo '?')
awk -v a="$b" -v b="$v" -v l="$len" \
  'BEGIN{printf "60 s 1080p30 export (2 parts, 2 cards, %s s out)   ffmpeg %8.3f s   velk %8.3f s   ratio %.3f\n", l, a, b, b/a}'

# Parts out of the recording's order: the program against one opening, and
# the program on the same parts in order.
measured_export() {  # segments -> "peak-KB seconds"
  local t0 t1 rss
  fresh
  t0=$(now)
  python3 "$root/bench/mem_tree.py" "$work/peak" "$invoke" --wait enqueue_jobs \
    "$(python3 -c 'import json,sys; print(json.dumps({"tool":"recorder","inputs":[sys.argv[1]],"options":{"segments":json.loads(sys.argv[2]),"quality":"low"},"outputDir":sys.argv[3]}))' \
       "$work/rec.mp4" "$1" "$work/out")" | grep -q '"done"'
  t1=$(now)
  read -r rss _ < "$work/peak"
  echo "$rss $(echo "$t1 - $t0" | bc -l)"
}
read -r velk_rss velk_s <<< "$(measured_export '[{"start":45,"end":55},{"start":0,"end":10}]')"
read -r order_rss order_s <<< "$(measured_export '[{"start":0,"end":10},{"start":45,"end":55}]')"
one="[0:v]trim=start=45.000:end=55.000,setpts=(PTS-45.000/TB)/1[v0];[0:a]atrim=start=45.000:end=55.000,asetpts=PTS-STARTPTS[a0];"
one+="[0:v]trim=start=0.000:end=10.000,setpts=(PTS-0.000/TB)/1[v1];[0:a]atrim=start=0.000:end=10.000,asetpts=PTS-STARTPTS[a1];"
one+="[v0][a0][v1][a1]concat=n=2:v=1:a=1[parts][aout];[parts]fps=30:start_time=0,trim=end=20.000,scale=1920:1080,setsar=1,format=yuv420p[vout]"
fresh
t0=$(now)
python3 "$root/bench/mem_tree.py" "$work/peak" "$ffmpeg" -hide_banner -nostdin -v error -y -i "$work/rec.mp4" \
  -filter_complex "$one" -map '[vout]' -map '[aout]' -c:a aac -b:a 192k -c:v libx264 -pix_fmt yuv420p -b:v 2799k \
  -movflags +faststart -f mp4 "$work/out/one.mp4"
t1=$(now)
read -r one_rss _ < "$work/peak"
awk -v a="$velk_rss" -v b="$velk_s" -v c="$one_rss" -v d="$(echo "$t1 - $t0" | bc -l)" -v e="$order_rss" -v f="$order_s" \
  'BEGIN{printf "10 s part from 45 s earlier   velk %6.0f MB %7.2f s   one opening (ffmpeg) %6.0f MB %7.2f s   in order (velk) %6.0f MB %7.2f s\n", a/1024, b, c/1024, d, e/1024, f}'
