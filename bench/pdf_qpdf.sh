#!/bin/bash
# Merge of 200 small PDFs and split of a 500-page PDF into single pages:
# the program (velk-invoke, one pdf job) beside bare qpdf doing the same work,
# in one run, taking turns. Prints the medians and the ratio program / qpdf.
# The merge is also measured through one long-running back end (velk-invoke
# --stdio, started once, as the window's back end is), which leaves out the
# start of a process that the page never pays for.
#
#   bench/pdf_qpdf.sh [BUILD_DIR]     (default: build)
#   MERGE_ONLY=1 ROUNDS=5 bench/pdf_qpdf.sh   (the merge rows alone)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
qpdf=${QPDF:-$(command -v qpdf)}

# A one-page PDF; qpdf rebuilds its cross-reference table.
printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj' \
  '4 0 obj << /Length 44 >> stream' 'BT /F1 24 Tf 72 720 Td (Hello, page) Tj ET' 'endstream endobj' \
  '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj' \
  'trailer << /Root 1 0 R >>' '%%EOF' > "$work/raw.pdf"
"$qpdf" --warning-exit-0 --no-warn "$work/raw.pdf" "$work/one.pdf"
mkdir -p "$work/in"
small=()
for i in $(seq -w 1 200); do cp "$work/one.pdf" "$work/in/small-$i.pdf"; small+=("$work/in/small-$i.pdf"); done
big_pages=()
for i in $(seq 1 500); do big_pages+=("$work/one.pdf"); done
"$qpdf" --warning-exit-0 --no-warn --empty --pages "${big_pages[@]}" -- "$work/big.pdf"


qpdf_merge() { fresh; "$qpdf" --warning-exit-0 --no-warn --empty --pages "${small[@]}" -- "$work/out/merged.pdf"; }
qpdf_split() {
  fresh
  for p in $(seq 1 500); do
    "$qpdf" --warning-exit-0 --no-warn --empty --pages "$work/big.pdf" "$p" -- "$work/out/big (pages $p).pdf"
  done
}
json_list() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$@"; }
# The requests are written before the clock starts.
request() { echo "{\"tool\":\"pdf\",\"inputs\":$2,\"options\":$1,\"outputDir\":\"$work/out\"}"; }
merge_request=$(request '{"op":"merge"}' "$(json_list "${small[@]}")")
split_request=$(request '{"op":"split","mode":{"kind":"every"}}' "$(json_list "$work/big.pdf")")
job() {
  fresh
  "$invoke" --wait enqueue_jobs "$1" | grep -q '"done"' || { echo "the job did not finish: $1" >&2; exit 1; }
}
velk_merge() { job "$merge_request"; }
velk_split() { job "$split_request"; }

start_served
served_merge() { fresh; served_job "$merge_request"; }

report() {  # name bare-fn velk-fn rounds
  # The two sides take turns, and who goes first alternates, so a busy
  # machine slows both alike.
  local bare=() velk=() i
  for ((i = 0; i < $4; i++)); do
    if ((i % 2 == 0)); then
      bare+=("$(timed "$2")")
      velk+=("$(timed "$3")")
    else
      velk+=("$(timed "$3")")
      bare+=("$(timed "$2")")
    fi
  done
  local b v
  b=$(printf '%s\n' "${bare[@]}" | median)
  v=$(printf '%s\n' "${velk[@]}" | median)
  awk -v n="$1" -v a="$b" -v b="$v" 'BEGIN{printf "%-32s qpdf %8.3f s   velk %8.3f s   ratio %.3f\n", n, a, b, b/a}'
}
rounds=${ROUNDS:-5}
echo "$rounds rounds, sides taking turns; load now: $(cut -d' ' -f1-3 /proc/loadavg)"
report "merge 200 one-page PDFs" qpdf_merge velk_merge "$rounds"
served_merge  # the back end's first job warms it, as a window's would be
report "merge 200, long-running back end" qpdf_merge served_merge "$rounds"
[ -n "${MERGE_ONLY:-}" ] || report "split 500 pages (every page)" qpdf_split velk_split 3
