#!/bin/bash
# Split at 20, 200 and 2,000 pages, each mode beside qpdf --split-pages=N
# writing the same number of files: every page (N 1), typed ranges of two
# pages each ("1-2,3-4,...", N 2) and every 10 pages (N 10). The program
# runs the jobs in one long-running back end (velk-invoke --stdio, started
# once, as the window's back end is); SERVED=0 starts velk-invoke for each
# job instead. Prints the median wall and CPU times (every process of the
# side: qpdf; the back end and its helpers), the ratios program / qpdf and,
# per mode, the growth exponent of each side from 200 to 2,000 pages:
# log(t2000 / t200) / log(10), 1 for cost that grows with the pages. The
# CPU figures hold better than the wall times on a machine other work keeps
# busy.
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

# CPU of the served back end and of the helpers it has reaped, in clock
# ticks, into $ticks (the back end is no child of the side's shell).
served_pid=
if [ "$served" = 1 ]; then
  served_pid=$backend_PID
  [ "$(cat "/proc/$served_pid/comm")" = velk-invoke ] || served_pid=$(pgrep -P "$backend_PID" -x velk-invoke)
fi
served_ticks() {
  local st
  read -r -a st < "/proc/$served_pid/stat"
  ticks=$((st[13] + st[14] + st[15] + st[16]))
}

declare -A wall cpu
row() {  # mode pages n velk-options
  local mode=$1 pages=$2 n=$3 options=$4 in="$work/doc$2.pdf" want i side r pw=() pc=() vw=() vc=() count t0 ticks
  want=$(((pages + n - 1) / n))
  local request="{\"tool\":\"pdf\",\"inputs\":[\"$in\"],\"options\":$options,\"outputDir\":\"$work/out\"}"
  # The sides only do the work; clearing the folder and counting the files
  # are left out of the times.
  peer_side() { "$qpdf" --warning-exit-0 --no-warn --split-pages="$n" "$in" "$work/out/part.pdf"; }
  velk_side() {
    if [ "$served" = 1 ]; then
      served_job "$request"
    else
      "$invoke" --wait enqueue_jobs "$request" | grep -q '"done"'
    fi
  }
  for ((i = 0; i < rounds; i++)); do
    local order=(peer_side velk_side)
    ((i % 2 == 1)) && order=(velk_side peer_side)
    for side in "${order[@]}"; do
      fresh
      [ -n "$served_pid" ] && served_ticks && t0=$ticks
      read -r -a r <<< "$(run_side "$side")"
      [ "${#r[@]}" = 2 ] || exit 1
      count=$(find "$work/out" -name '*.pdf' | wc -l)
      [ "$count" = "$want" ] || { echo "$side, $mode at $pages pages: $count files, $want wanted" >&2; exit 1; }
      if [ "$side" = peer_side ]; then
        pw+=("${r[0]}") pc+=("${r[1]}")
      else
        if [ -n "$served_pid" ]; then
          served_ticks
          r[1]=$(awk -v a="${r[1]}" -v t="$((ticks - t0))" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.3f", a + t / hz}')
        fi
        vw+=("${r[0]}") vc+=("${r[1]}")
      fi
    done
  done
  wall[$mode,$pages,peer]=$(printf '%s\n' "${pw[@]}" | median)
  wall[$mode,$pages,velk]=$(printf '%s\n' "${vw[@]}" | median)
  cpu[$mode,$pages,peer]=$(printf '%s\n' "${pc[@]}" | median)
  cpu[$mode,$pages,velk]=$(printf '%s\n' "${vc[@]}" | median)
  awk -v m="$mode" -v p="$pages" -v f="$want" -v a="${wall[$mode,$pages,peer]}" -v b="${wall[$mode,$pages,velk]}" \
    -v c="${cpu[$mode,$pages,peer]}" -v d="${cpu[$mode,$pages,velk]}" \
    'BEGIN{printf "%-15s %5d pages %5d files | wall: qpdf %7.3f s  velk %7.3f s  ratio %5.2f | cpu: qpdf %7.3f s  velk %7.3f s  ratio %5.2f\n",
      m, p, f, a, b, (a > 0 ? b / a : 0), c, d, (c > 0 ? d / c : 0)}'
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
      -v e="${cpu[$mode,200,peer]}" -v f="${cpu[$mode,2000,peer]}" \
      -v g="${cpu[$mode,200,velk]}" -v h="${cpu[$mode,2000,velk]}" \
      'function x(u, v) { return (u > 0 && v > 0) ? log(v / u) / log(10) : 0 }
       BEGIN{printf "%-15s wall: qpdf %.2f  velk %.2f | cpu: qpdf %.2f  velk %.2f\n", m, x(a, b), x(c, d), x(e, f), x(g, h)}'
  done
fi
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
