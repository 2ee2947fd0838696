#!/bin/bash
# What the redaction's final check costs beside the whole job, at 300 and
# 1,200 pages (see redaction_check.cpp).
#
#   bench/redaction_check.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/velk-bench-redaction-check" ] || cmake --build "$build" --target velk-bench-redaction-check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
VELK_BIN_DIR=${VELK_BIN_DIR:-$build} "$build/velk-bench-redaction-check" "$work"
