#!/bin/bash
# The input rule's verdicts (core/whole_file input_end_state) on ordinary
# files first, then on the same files cut short:
#  1. ordinary files: every container and animated picture the media tools
#     read, made by ffmpeg with the muxer options people's files come with
#     (index first or last, fragmented, written to a pipe, tags, chained
#     streams, VBR and CBR), and the media and animated pictures found on
#     this computer. None may be called cut. Prints the counts and any "cut".
#  2. each ffmpeg-made file cut at 10 %, 50 %, 90 % and 99 % of its bytes:
#     how many are called cut, per format, and the slowest look.
#
#   bench/media_input_ends.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
ends="$build/velk-bench-input-ends"
[ -x "$ends" ] || { echo "no $ends: build velk-bench-input-ends first" >&2; exit 1; }
ffmpeg="$build/ffmpeg"
[ -x "$ffmpeg" ] || ffmpeg=$(command -v ffmpeg)

mkdir -p "$work/made"
av="-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=8"
a="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8"
v="-f lavfi -i testsrc2=size=160x120:rate=10:duration=4"
made=(
  "mp4-faststart.mp4|$av -c:v libx264 -c:a aac -movflags +faststart"
  "mp4-index-last.mp4|$av -c:v libx264 -c:a aac"
  "mp4-fragmented.mp4|$av -c:v libx264 -c:a aac -movflags frag_keyframe+empty_moov"
  "mp4-two-sounds.mp4|$av $a -map 0 -map 1 -map 2 -c:v libx264 -c:a aac"
  "m4a.m4a|$a -c:a aac"
  "mov.mov|$av -c:v libx264 -c:a aac"
  "3gp.3gp|$av -c:v libx264 -c:a aac -ar 16000 -ac 1"
  "mkv.mkv|$av -c:v libx264 -c:a aac"
  "webm.webm|$av -c:v libvpx-vp9 -deadline realtime -c:a libopus"
  "mka.mka|$a -c:a libvorbis"
  "ogg-vorbis.ogg|$a -c:a libvorbis"
  "ogg-opus.opus|$a -c:a libopus"
  "ogg-flac.oga|$a -c:a flac -f ogg"
  "ogv-theora.ogv|$av -c:v libtheora -c:a libvorbis"
  "wmv.wmv|$av -c:v wmv2 -c:a wmav2"
  "wma.wma|$a -c:a wmav2"
  "gif-ffmpeg.gif|$v"
  "apng-ffmpeg.png|$v -f apng"
  "avif-sequence.avif|$v -frames:v 8 -c:v libaom-av1 -cpu-used 8 -f avif"
  "mxf.mxf|$av -c:v mpeg2video -c:a pcm_s16le"
  "mxf-opatom.mxf|$v -c:v dnxhd -s 1920x1080 -r 25 -b:v 36M -pix_fmt yuv422p -f mxf_opatom"
  "ts-h264.ts|$av -c:v libx264 -c:a aac"
  "ts-mpeg2.ts|$av -c:v mpeg2video -c:a mp2"
  "m2ts.m2ts|$av -c:v libx264 -c:a aac -f mpegts -mpegts_m2ts_mode 1"
  "mpg-mpeg2.mpg|$av -c:v mpeg2video -c:a mp2"
  "mpg-mpeg1.mpg|$av -c:v mpeg1video -c:a mp2 -f mpeg"
  "vob.vob|$av -c:v mpeg2video -c:a ac3 -f vob"
  "aac-adts.aac|$a -c:a aac"
  "mp3-cbr.mp3|$a -c:a libmp3lame -b:a 128k"
  "mp3-vbr.mp3|$a -c:a libmp3lame -q:a 2"
  "mp3-no-xing.mp3|$a -c:a libmp3lame -write_xing 0"
  "mp3-id3v1.mp3|$a -c:a libmp3lame -write_id3v1 1 -metadata title=x"
  "mp2.mp2|$a -c:a mp2"
  "ac3.ac3|$a -c:a ac3"
  "eac3.eac3|$a -c:a eac3"
  "dv.dv|-f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -c:v dvvideo -pix_fmt yuv420p"
  "flv.flv|$av -c:v flv -c:a libmp3lame -ar 44100"
  "avi.avi|$av -c:v mpeg4 -c:a libmp3lame"
  "wav.wav|$a"
  "flac.flac|$a -c:a flac"
  "aiff.aiff|$a -f aiff"
  "aifc-float.aifc|$a -c:a pcm_f32be -f aiff"
  "wav-rf64.wav|$a -rf64 always"
  "wav-24bit.wav|$a -c:a pcm_s24le"
  "wav-tags.wav|$a -metadata title=x -metadata artist=y"
  "wav-bext.wav|$a -write_bext 1 -metadata description=x"
  "avi-pcm.avi|$av -c:v mjpeg -c:a pcm_s16le"
  "flv-h264.flv|$av -c:v libx264 -c:a aac -ar 44100"
  "flac-24bit.flac|$a -c:a flac -sample_fmt s32"
  "flac-tags.flac|$a -c:a flac -metadata title=x -metadata artist=y"
  "flac-large-blocks.flac|$a -c:a flac -frame_size 16384"
  "flac-5.1.flac|-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -ac 6 -c:a flac"
)
for row in "${made[@]}"; do
  IFS='|' read -r name args <<< "$row"
  # shellcheck disable=SC2086
  "$ffmpeg" -hide_banner -v error -y $args "$work/made/$name" 2> /dev/null || echo "(ffmpeg cannot write $name)" >&2
done
# Matroska and an MP4 written to a pipe; two Ogg streams chained.
"$ffmpeg" -v error $av -c:v libx264 -c:a aac -f matroska - > "$work/made/mkv-piped.mkv"
"$ffmpeg" -v error $av -c:v libx264 -c:a aac -movflags frag_keyframe+empty_moov -f mp4 - > "$work/made/mp4-piped.mp4"
cat "$work/made/ogg-vorbis.ogg" "$work/made/ogg-vorbis.ogg" > "$work/made/ogg-chained.ogg"
# WAV, AIFF, FLAC and FLV written to a pipe leave their sizes open.
for piped in wav aiff flac; do
  "$ffmpeg" -v error $a -f $piped - > "$work/made/$piped-piped.$piped"
done
"$ffmpeg" -v error $av -c:v flv -c:a libmp3lame -ar 44100 -f flv - > "$work/made/flv-piped.flv"

mapfile -t found < <(find / -xdev \( -path /proc -o -path /sys -o -path "$work" -o -path /tmp \) -prune -o -type f \
  \( -iname '*.gif' -o -iname '*.png' -o -iname '*.wav' -o -iname '*.mp3' -o -iname '*.ogg' -o -iname '*.avif' \
  -o -iname '*.aif' -o -iname '*.aiff' -o -iname '*.flac' -o -iname '*.avi' -o -iname '*.flv' -o -iname '*.webp' \) \
  -size +0 -print 2> /dev/null | sort)

echo "1. ordinary files"
"$ends" "$work/made/"* "${found[@]}" > "$work/ordinary.txt"
awk -F'\t' '{n[$1]++} END{for (k in n) printf "   %-8s %d\n", k, n[k]}' "$work/ordinary.txt"
echo "   ffmpeg-made ($(ls "$work/made" | wc -l)):"
grep -F "$work/made/" "$work/ordinary.txt" | awk -F'\t' '{sub(".*/", "", $3); printf "     %-8s %s\n", $1, $3}'
echo "   found on this computer: ${#found[@]} files"
grep -v -F "$work/made/" "$work/ordinary.txt" | awk -F'\t' '$1 == "cut" {print "     CUT: " $3}'
awk -F'\t' '{split($2, t, " "); if (t[1] > m) {m = t[1]; f = $3}} END{printf "   slowest look: %.2f ms (%s)\n", m, f}' \
  "$work/ordinary.txt"

echo
echo "2. the ffmpeg-made files cut at 10 / 50 / 90 / 99 % of their bytes (cut / 4)"
mkdir -p "$work/cut"
for file in "$work/made/"*; do
  name=$(basename "$file")
  for pct in 10 50 90 99; do
    python3 -c 'import sys; b=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(b[:len(b)*int(sys.argv[3])//100])' \
      "$file" "$work/cut/$pct-$name" "$pct"
  done
  said=$("$ends" "$work/cut/"*"-$name" | awk -F'\t' '$1 == "cut" {n++} END{print n+0}')
  printf '   %-22s %s\n' "$name" "$said"
done
