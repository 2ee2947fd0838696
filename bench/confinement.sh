#!/bin/bash
# What confining engines costs (see bench/confinement.cpp): /bin/true started
# confined and unconfined, the ruleset's preparation, and an ffmpeg encode of
# a 3 s 640x360 clip, a qpdf compression of a 50-page PDF and (when installed)
# a LibreOffice RTF to PDF conversion, each confined and unconfined.
#
#   bench/confinement.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
[ -x "$build/velk-bench-confine" ] || cmake --build "$build" --target velk-bench-confine
"$build/ffmpeg" -hide_banner -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=3 \
  -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
text_pages_pdf 50 "$work/book.pdf"
# A page of text with a heading, a bold word and a short list.
{
  printf '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}\n'
  printf '{\\f1\\fs36\\b Quarterly letter\\par}\n'
  for i in $(seq 1 30); do
    printf '\\f0\\fs22 Paragraph %d. The quick brown fox jumps over the lazy dog; {\\b pack} my box with five dozen liquor jugs.\\par\n' "$i"
  done
  printf '\\pard\\li360 \\bullet  first item\\par \\bullet  second item\\par}\n'
} > "$work/letter.rtf"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$build/velk-bench-confine" "$build" "$work"
