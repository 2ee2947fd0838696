#!/bin/bash
# Freezing two photo-like 1920x1080 monitors: "capture_start" (velk-invoke
# --stdio, from the request to its answer, both PNGs written) beside
# `import -window root -crop 1920x1080+0+0` of one monitor, in one run on a
# private two-monitor Xvfb. Prints each median of 5 runs and the ratio.
#
#   bench/capture_freeze.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/velk-invoke" ] || { echo "no $build/velk-invoke: build first" >&2; exit 1; }
exec "$root/tests/engines/capture/two_monitors.sh" python3 "$root/bench/capture_freeze.py" "$build"
