#!/bin/bash
# The job queue's cost per job: 1,000 trivial jobs through the queue beside
# the same work handed straight to the blocking pool (target: under 1 ms a job).
#
#   bench/jobs_overhead.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/velk-bench-jobs" ] || cmake --build "$build" --target velk-bench-jobs
exec "$build/velk-bench-jobs"
