#!/bin/bash
# Ten seconds of a moving 1080p30 screen (ffplay of a generated clip on a
# private Xvfb): a recording through velk-invoke --stdio beside bare ffmpeg
# with the same segment arguments, in one run. Prints the frames each wrote
# (of 300) and the CPU seconds of each (velk-invoke with its children), with
# the ratio.
#
#   bench/recording_screen.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/velk-invoke" ] || { echo "no $build/velk-invoke: build first" >&2; exit 1; }
VELK_XVFB_SCREEN=1920x1080x24 exec "$root/tests/shell/with_display.sh" python3 "$root/bench/recording_screen.py" "$build"
