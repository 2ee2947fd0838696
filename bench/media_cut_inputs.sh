#!/bin/bash
# Media inputs read to their end, and outputs as long as their inputs, through
# velk-invoke:
#  1. every container and animated picture the video converter reads, made by
#     ffmpeg (6 s, sound and picture where the format takes both), converted
#     whole, then cut to 50 % and to 90 % of its bytes: "done" or "refused"
#     (with the sentence). A whole file must be done, a cut one refused.
#  2. every animated picture format to MP4 and to GIF: the input's length
#     against the output's, and, to GIF, the frames' delays (hundredths)
#     and loop against the source's.
#
#   bench/media_cut_inputs.sh [BUILD_DIR]        (default: build)
#   ANIMATIONS_ONLY=1 bench/media_cut_inputs.sh  (the second table alone)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
ffmpeg="$build/ffmpeg"
[ -x "$ffmpeg" ] || ffmpeg=$(command -v ffmpeg)
ffprobe="$build/ffprobe"
[ -x "$ffprobe" ] || ffprobe=$(command -v ffprobe)

job() {  # input options-json: prints the job's final status line
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$invoke" --wait enqueue_jobs \
    "{\"tool\":\"video\",\"inputs\":[\"$1\"],\"options\":$2,\"outputDir\":\"$work/out\"}" | tail -1
}
outcome() {  # input format
  local s
  s=$(job "$1" "{\"format\":\"$2\"}")
  case $s in
    *'"state":"done"'*) echo "done" ;;
    *) echo "refused: $(python3 -c 'import json,sys; print(json.loads(sys.argv[1])[0]["status"].get("error",""))' "$s" 2> /dev/null)" ;;
  esac
}
cut_to() { python3 -c 'import sys; b=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(b[:len(b)*int(sys.argv[3])//100])' "$@"; }

av="-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6"
a="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6"
v="-f lavfi -i testsrc2=size=160x120:rate=10:duration=6"
# name | ffmpeg arguments | what it is converted to
formats=(
  "mp4|$av -c:v libx264 -c:a aac -movflags +faststart|mp4"
  "mov|$av -c:v libx264 -c:a aac|mp4"
  "m4v|$av -c:v libx264 -c:a aac -f mp4|mp4"
  "3gp|$av -c:v libx264 -c:a aac -ar 16000 -ac 1|mp4"
  "mkv|$av -c:v libx264 -c:a aac|mp4"
  "webm|$av -c:v libvpx -c:a libopus|mp4"
  "avi|$av -c:v mpeg4 -c:a libmp3lame|mp4"
  "wmv|$av -c:v wmv2 -c:a wmav2|mp4"
  "flv|$av -c:v flv -c:a libmp3lame -ar 44100|mp4"
  "mpg|$av -c:v mpeg2video -c:a mp2|mp4"
  "vob|$av -c:v mpeg2video -c:a ac3 -f vob|mp4"
  "ts|$av -c:v libx264 -c:a aac|mp4"
  "m2ts|$av -c:v libx264 -c:a aac -f mpegts -mpegts_m2ts_mode 1|mp4"
  "ogv|$av -c:v libtheora -c:a libvorbis|mp4"
  "mxf|$av -c:v mpeg2video -c:a pcm_s16le|mp4"
  "dv|-f lavfi -i testsrc2=size=720x576:rate=25:duration=6 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2|mp4"
  "rm|$av -c:v rv10 -c:a ac3 -f rm|mp4"
  "mp3|$a -c:a libmp3lame|wav"
  "mp3 (no Xing)|$a -c:a libmp3lame -write_xing 0 -f mp3|wav"
  "wav|$a|mp3"
  "m4a|$a -c:a aac|mp3"
  "aac (ADTS)|$a -c:a aac -f adts|mp3"
  "flac|$a -c:a flac|mp3"
  "ogg|$a -c:a libvorbis|mp3"
  "opus|$a -c:a libopus|mp3"
  "wma|$a -c:a wmav2|mp3"
  "aiff|$a -f aiff|mp3"
  "ac3|$a -c:a ac3|mp3"
  "mka|$a -c:a libvorbis -f matroska|mp3"
  "amr|-f lavfi -i sine=frequency=440:sample_rate=8000:duration=6 -c:a libopencore_amrnb -ar 8000 -ac 1 -b:a 12.2k -f amr|mp3"
  "gif|$v|mp4"
)

[ -n "${ANIMATIONS_ONLY:-}" ] && formats=()
[ -n "${ANIMATIONS_ONLY:-}" ] || printf '%-16s %-8s %s\n' "format" "whole" "cut to 50 % / cut to 90 %"
for row in "${formats[@]}"; do
  IFS='|' read -r name args target <<< "$row"
  ext=${name%% *}
  in="$work/in.$ext"
  # shellcheck disable=SC2086
  if ! "$ffmpeg" -hide_banner -v error -y $args "$in" 2> /dev/null; then
    printf '%-16s %s\n' "$name" "(ffmpeg cannot write it here)"
    continue
  fi
  whole=$(outcome "$in" "$target")
  cut_to "$in" "$work/cut.$ext" 50
  half=$(outcome "$work/cut.$ext" "$target")
  cut_to "$in" "$work/cut.$ext" 90
  most=$(outcome "$work/cut.$ext" "$target")
  printf '%-16s %-8s %s\n%-25s %s\n' "$name" "${whole%%:*}" "50 %: $half" "" "90 %: $most"
done

# Animated pictures: a GIF whose last frame is held 5 s (6 s), an APNG of
# 0.5 s and 1 s frames playing once (3 s), one of a single 1 s frame, an
# AVIF sequence of 5 frames (its samples as long as the GIF's).
python3 - "$work" << 'EOF'
import struct, sys, zlib
work = sys.argv[1]
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def apng(path, delays, plays):
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 64, 48, 8, 2, 0, 0, 0))
    out += chunk(b'acTL', struct.pack('>II', len(delays), plays))
    seq = 0
    for k, (num, den) in enumerate(delays):
        out += chunk(b'fcTL', struct.pack('>IIIIIHHBB', seq, 64, 48, 0, 0, num, den, 0, 0)); seq += 1
        colour = bytes([(k * 80) % 256, 255 - (k * 50) % 256, (k * 120) % 256])
        data = zlib.compress(b''.join(b'\0' + colour * 64 for _ in range(48)))
        out += chunk(b'IDAT', data) if k == 0 else chunk(b'fdAT', struct.pack('>I', seq) + data)
        if k: seq += 1
    open(path, 'wb').write(out + chunk(b'IEND', b''))
apng(work + '/steps.png', [(1, 2), (1, 1), (1, 2), (1, 1)], 1)
apng(work + '/single.png', [(1, 1)], 1)
EOF
convert -size 160x120 -delay 25 xc:red xc:lime xc:blue xc:yellow -delay 500 xc:white -loop 0 "$work/hold.gif"
convert -size 160x120 -delay 20 xc:red -delay 40 xc:lime -delay 20 xc:blue -delay 40 xc:yellow -delay 100 xc:white \
  -loop 0 "$work/five.gif"
"$ffmpeg" -v error -y -i "$work/five.gif" -c:v libaom-av1 -cpu-used 8 -fps_mode passthrough -f avif "$work/five.avif"
# The same with an edit list that plays it once, as other writers record
# it (ffmpeg's muxer writes none): the edit list takes the place of the
# track's data reference box, which is as long, so nothing after it moves.
python3 - "$work/five.avif" "$work/once.avif" << 'EOF'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
def box(frm, to, t):
    at = frm
    while at + 8 <= to:
        size = struct.unpack('>I', b[at:at + 4])[0]
        if b[at + 4:at + 8] == t: return at, at + size
        at += size
    raise SystemExit('no ' + t.decode())
u32 = lambda at: struct.unpack('>I', b[at:at + 4])[0]
moov = box(0, len(b), b'moov'); mvhd = box(moov[0] + 8, moov[1], b'mvhd')
trak = box(moov[0] + 8, moov[1], b'trak'); tkhd = box(trak[0] + 8, trak[1], b'tkhd')
mdia = box(trak[0] + 8, trak[1], b'mdia'); mdhd = box(mdia[0] + 8, mdia[1], b'mdhd')
minf = box(mdia[0] + 8, mdia[1], b'minf'); dinf = box(minf[0] + 8, minf[1], b'dinf')
assert dinf[1] - dinf[0] == 36
play = u32(mdhd[0] + 24) * u32(mvhd[0] + 20) // u32(mdhd[0] + 20)
b[tkhd[0] + 28:tkhd[0] + 32] = struct.pack('>I', play)
edts = struct.pack('>I4sI4sIIIiI', 36, b'edts', 28, b'elst', 0, 1, play, 0, 0x10000)
b[mdia[0]:mdia[0] + 4] = struct.pack('>I', u32(mdia[0]) - 36)
b[minf[0]:minf[0] + 4] = struct.pack('>I', u32(minf[0]) - 36)
del b[dinf[0]:dinf[1]]
b[tkhd[1]:tkhd[1]] = edts
open(sys.argv[2], 'wb').write(b)
EOF

length() { "$ffprobe" -v error -show_entries format=duration -of default=nw=1:nk=1 "$1" | awk '{printf "%.2f", $1}'; }
shown() {  # to the end of the last frame's display
  "$ffprobe" -v error -show_entries packet=pts_time,duration_time -of csv=p=0 "$1" |
    awk -F, '{e=$1+$2; if (e>m) m=e} END{printf "%.2f", m}'
}
gif_timing() {  # delays in hundredths and the loop of a GIF
  python3 - "$1" << 'EOF'
import sys
b = open(sys.argv[1], 'rb').read()
at = 13 + ((3 << ((b[10] & 7) + 1)) if b[10] & 0x80 else 0)
delays, loop = [], 'once'
def sub(at):
    while b[at]: at += b[at] + 1
    return at + 1
while b[at] != 0x3B:
    if b[at] == 0x21:
        if b[at + 1] == 0xF9: delays.append(b[at + 4] | b[at + 5] << 8)
        if b[at + 1] == 0xFF and b[at + 3:at + 14] == b'NETSCAPE2.0':
            n = b[at + 16] | b[at + 17] << 8
            loop = 'for ever' if n == 0 else '%d more' % n
        at = sub(at + 2)
    else:
        p = b[at + 9]
        at = sub(at + 10 + ((3 << ((p & 7) + 1)) if p & 0x80 else 0) + 1)
print(','.join(map(str, delays)), loop)
EOF
}
echo
printf '%-34s %-9s %-11s %s\n' "animation" "shown" "to MP4" "to GIF (length; delays; loop)"
for pair in "hold.gif|GIF, last frame held 5 s" "five.gif|GIF, delays 20/40/20/40/100" \
  "steps.png|APNG, 50/100 cs, plays once" "single.png|APNG, one 1 s frame" "five.avif|AVIF sequence, 5 frames" \
  "once.avif|AVIF sequence, plays once"; do
  IFS='|' read -r file what <<< "$pair"
  in="$work/$file"
  mp4="-"
  s=$(job "$in" '{"format":"mp4"}')
  case $s in *'"state":"done"'*) mp4=$(length "$work/out/"*) ;; *) mp4="refused" ;; esac
  gif="-"
  s=$(job "$in" '{"format":"gif"}')
  case $s in
    *'"state":"done"'*) gif="$(length "$work/out/"*); $(gif_timing "$work/out/"*)" ;;
    *) gif="refused" ;;
  esac
  printf '%-34s %-9s %-11s %s\n' "$what" "$(shown "$in")" "$mp4" "$gif"
done
