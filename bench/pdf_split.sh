#!/bin/bash
# Split at 20, 200 and 2,000 pages, each mode beside qpdf --split-pages=N
# writing the same number of files: every page (N 1), typed ranges of two
# pages each ("1-2,3-4,...", N 2) and every 10 pages (N 10). The program
# runs the jobs in one long-running back end (velk-invoke --stdio, started
# once, as the window's back end is); SERVED=0 starts velk-invoke for each
# job instead. Prints the median wall times, the ratio program / qpdf and,
# per mode, the growth exponent of each side from 200 to 2,000 pages:
# log(t2000 / t200) / log(10), 1 for cost that grows with the pages.
#
#   bench/pdf_split.sh [BUILD_DIR]              (default: build)
#   ROUNDS=5 CPUS=0-3 SIZES="200 2000" bench/pdf_split.sh
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
source "$(dirname "$0")/pdf_bench_lib.sh"
qpdf=${QPDF:-$(command -v qpdf)}
command -v ps2pdf > /dev/null || { echo "ps2pdf (ghostscript) is needed" >&2; exit 1; }
sizes=${SIZES:-20 200 2000}
served=${SERVED:-1}
[ "$served" = 1 ] && start_served

# The typed ranges "1-2,3-4,..." of a document of PAGES pages.
pairs() {
  local p=$1 first s=""
  for ((first = 1; first <= p; first += 2)); do
    s+="${s:+,}$first-$((first + 1 > p ? p : first + 1))"
  done
  echo "$s"
}

declare -A wall
row() {  # mode pages n velk-options
  local mode=$1 pages=$2 n=$3 options=$4 in="$work/doc$2.pdf" want i peer_t=() velk_t=() count
  want=$(((pages + n - 1) / n))
  local request="{\"tool\":\"pdf\",\"inputs\":[\"$in\"],\"options\":$options,\"outputDir\":\"$work/out\"}"
  # Each side notes in $work/bad when it did not write the files wanted.
  outputs_check() {  # side
    count=$(find "$work/out" -name '*.pdf' | wc -l)
    [ "$count" = "$want" ] || echo "$1, $mode at $pages pages: $count files, $want wanted" >> "$work/bad"
  }
  peer_side() {
    fresh
    "$qpdf" --warning-exit-0 --no-warn --split-pages="$n" "$in" "$work/out/part.pdf" || true
    outputs_check qpdf
  }
  velk_side() {
    fresh
    if [ "$served" = 1 ]; then
      served_job "$request"
    else
      "$invoke" --wait enqueue_jobs "$request" | grep -q '"done"' || true
    fi
    outputs_check velk
  }
  rm -f "$work/bad"
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      peer_t+=("$(timed peer_side)")
      velk_t+=("$(timed velk_side)")
    else
      velk_t+=("$(timed velk_side)")
      peer_t+=("$(timed peer_side)")
    fi
    [ ! -s "$work/bad" ] || { cat "$work/bad" >&2; exit 1; }
  done
  wall[$mode,$pages,peer]=$(printf '%s\n' "${peer_t[@]}" | median)
  wall[$mode,$pages,velk]=$(printf '%s\n' "${velk_t[@]}" | median)
  awk -v m="$mode" -v p="$pages" -v f="$want" -v a="${wall[$mode,$pages,peer]}" -v b="${wall[$mode,$pages,velk]}" \
    'BEGIN{printf "%-16s %5d pages %5d files   qpdf %8.3f s   velk %8.3f s   ratio %.2f\n", m, p, f, a, b, b / a}'
}

for pages in $sizes; do text_pages_pdf "$pages" "$work/doc$pages.pdf"; done
for pages in $sizes; do
  row "every page" "$pages" 1 '{"op":"split","mode":{"kind":"every"}}'
  row "ranges of two" "$pages" 2 "{\"op\":\"split\",\"mode\":{\"kind\":\"ranges\",\"ranges\":\"$(pairs "$pages")\"}}"
  row "every 10 pages" "$pages" 10 '{"op":"split","mode":{"kind":"everyN","n":10}}'
done
if [[ " $sizes " == *" 200 "* && " $sizes " == *" 2000 "* ]]; then
  echo "growth from 200 to 2,000 pages, log(t2000 / t200) / log(10):"
  for mode in "every page" "ranges of two" "every 10 pages"; do
    awk -v m="$mode" -v a="${wall[$mode,200,peer]}" -v b="${wall[$mode,2000,peer]}" \
      -v c="${wall[$mode,200,velk]}" -v d="${wall[$mode,2000,velk]}" \
      'BEGIN{printf "%-16s qpdf %.2f   velk %.2f\n", m, log(b / a) / log(10), log(d / c) / log(10)}'
  done
fi
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
