#!/bin/bash
# Upscaling a 2000 x 1500 picture with a generated network of the real
# upscaler's size (33 convolutions of 64 channels, 4,866,417 bytes) beside
# the same number of bare OpenCV `forward` calls, in one run.
#
#   bench/image_upscale.sh [BUILD_DIR] [WIDTH HEIGHT]     (default: build, 2000 1500)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench="$build/velk-bench-upscale"
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tests/engines/image/make_test_models.py" "$work" upscale-real
"$bench" "$work/realesr-general-x4v3.onnx" "${2:-2000}" "${3:-1500}"
