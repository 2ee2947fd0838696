#!/bin/bash
# What following the engines' memory costs (see bench/memory_watch.cpp): an
# AV1 encode of a 4 s 640x360 clip with and without ffmpeg's memory limit,
# and the watch thread's own time for 3 and 30 idle engines.
#
#   bench/memory_watch.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
[ -x "$build/velk-bench-memwatch" ] || cmake --build "$build" --target velk-bench-memwatch
"$build/ffmpeg" -hide_banner -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=4 \
  -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$build/velk-bench-memwatch" "$build/ffmpeg" "$work/clip.mp4"
