#!/bin/bash
# A 200,000 x 10 xlsx to CSV: the document converter's reader and CSV writer
# (velk-bench-sheet) beside Debian's xlsx2csv on the same file, in one run,
# taking turns. Prints the median wall and CPU (user + system) times, the
# ratios ours / xlsx2csv and the peak resident memory of each. On a machine
# that other work keeps busy the CPU ratio is the steadier one.
#
#   bench/sheet_xlsx_csv.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
rows=${ROWS:-200000}
runs=${RUNS:-3}
command -v xlsx2csv >/dev/null || { echo "xlsx2csv is missing (apt-get install xlsx2csv)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/velk-bench-sheet" make-xlsx "$work" data "$rows" 10 >/dev/null

# "seconds peak-KB cpu-seconds" of one run.
measure() { /usr/bin/time -f '%e %M %U %S' -o "$work/t" "$@" >/dev/null && awk '{print $1, $2, $3 + $4}' "$work/t"; }
ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(measure "$build/velk-bench-sheet" convert "$work/data.xlsx" "$work/ours.csv")")
  theirs+=("$(measure xlsx2csv "$work/data.xlsx" "$work/theirs.csv")")
done
# Both files hold the same number of records.
[ "$(wc -l < "$work/ours.csv")" = "$(wc -l < "$work/theirs.csv")" ] || { echo "record counts differ" >&2; exit 1; }
python3 - "${ours[@]}" -- "${theirs[@]}" <<'PY'
import statistics, sys
args = sys.argv[1:]
cut = args.index('--')
ours = [tuple(map(float, a.split())) for a in args[:cut]]
theirs = [tuple(map(float, a.split())) for a in args[cut + 1:]]
mo, mt = statistics.median(t for t, _, _ in ours), statistics.median(t for t, _, _ in theirs)
co, ct = statistics.median(c for _, _, c in ours), statistics.median(c for _, _, c in theirs)
print(f"{len(ours)} rounds, taking turns")
print(f"reader + csv writer: {mo:.2f} s (cpu {co:.2f} s), peak {max(m for _, m, _ in ours) / 1024:.0f} MB")
print(f"xlsx2csv:            {mt:.2f} s (cpu {ct:.2f} s), peak {max(m for _, m, _ in theirs) / 1024:.0f} MB")
print(f"ratio ours / xlsx2csv: wall {mo / mt:.3f}, cpu {co / ct:.3f} (target <= 0.3; peak target <= 400 MB)")
PY
