#!/bin/bash
# What the publish step's look at a finished output costs beside the engine's
# work on it: PDFs of 5,000 and 50,000 pages (table and cross-reference
# stream) and 720p videos of 6 and 60 s (MP4 and Matroska).
#
#   bench/publish_check.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/velk-bench-publish" ] || cmake --build "$build" --target velk-bench-publish
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/velk-bench-publish" "$work" "$build"
