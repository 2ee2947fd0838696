#!/bin/bash
# The real program on a private two-monitor Xvfb with a photo-like desktop: from
# the press of the screenshot shortcut until both overlay windows show their
# frozen, shaded pictures (read from the screen), alternating with the grab
# alone (capture_start through velk-invoke). Prints both medians of 5 rounds and the ratio.
#
#   bench/capture_overlay_show.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/velk-pdf-toolkit" ] || { echo "no $build/velk-pdf-toolkit: build first" >&2; exit 1; }
exec "$root/tests/engines/capture/two_monitors.sh" python3 "$root/bench/capture_overlay_show.py" "$build/velk-pdf-toolkit"
