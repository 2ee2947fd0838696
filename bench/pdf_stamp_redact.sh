#!/bin/bash
# Stamping and filling long documents, and redacting.
#
# Stamp (page numbers "Page n of N" and a translucent diagonal watermark) and
# fill (one text box a page; at most 500 boxes, the most one job takes, so on
# 2,000 pages every fourth page) through velk-invoke at SIZES pages (default
# "20 200 2000"), each beside its peer: qpdf laying an overlay PDF made by
# Ghostscript (the same marks, one overlay page a page; made before the clock
# starts) over the document. Sides take turns, pinned to CPUS (default 0-3),
# ROUNDS rounds (default 3); prints the median wall and CPU times, the ratio
# program / peer, and for each step between sizes the growth exponent
# log(t_big / t_small) / log(big / small): 1 is linear.
#
# Then redacting a word found on every page of a 100-page PDF ("redact" job:
# each page rendered at 200 dpi, painted, stored as a picture) beside bare
# `pdftoppm -r 200` of the same pages, and the peak memory of the helper.
#
#   bench/pdf_stamp_redact.sh [BUILD_DIR]     (default: build)
#   SIZES="200 2000" ROUNDS=1 CPUS=0-3 OPS="fill redact" bench/pdf_stamp_redact.sh
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
source "$(dirname "$0")/pdf_bench_lib.sh"
for tool in pdftoppm qpdf ps2pdf python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed (poppler-utils, qpdf, ghostscript, python3)" >&2; exit 1; }
done
sizes=(${SIZES:-20 200 2000})
ops=" ${OPS:-stamp fill redact} "

# An overlay PDF of PAGES Letter pages drawing EXTRA PostScript (`n` is the
# page number, `total` the page count).
overlay_pdf() {  # pages output extra
  cat > "$work/overlay.ps" <<PS
%!PS
<< /PageSize [612 792] >> setpagedevice
/total $1 def
1 1 total { /n exch def
  $3
  showpage } for
PS
  ps2pdf -dALLOWPSTRANSPARENCY "$work/overlay.ps" "$2"
  rm -f "$work/overlay.ps"
}
numbers_and_watermark='
  0.35 setgray /Helvetica findfont 10 scalefont setfont
  (Page ) stringwidth pop n 6 string cvs stringwidth pop add ( of ) stringwidth pop add
  total 6 string cvs stringwidth pop add 612 exch sub 2 div 28 moveto
  (Page ) show n 6 string cvs show ( of ) show total 6 string cvs show
  gsave 0.15 .setfillconstantalpha 0.47 setgray /Helvetica findfont 140 scalefont setfont
  306 396 translate 45 rotate (DRAFT) stringwidth pop -2 div -50 moveto (DRAFT) show grestore'
# Every `boxed`-th page gets a text box.
boxed_every() { echo $((($1 + 499) / 500)); }
text_box='n 1 sub every mod 0 eq {
  0.12 0.19 0.5 setrgbcolor /Helvetica findfont 12 scalefont setfont
  61 703 moveto (Reviewed, page ) show n 6 string cvs show } if'

fill_options() {  # pages
  python3 -c 'import json, sys
n, every = int(sys.argv[1]), int(sys.argv[2])
print(json.dumps({"op": "fill", "spec": {"texts": [
    {"page": p, "x": 0.1, "y": 0.1, "text": "Reviewed, page %d" % p, "size": 12, "color": "#203080"}
    for p in range(1, n + 1, every)]}}))' "$1" "$(boxed_every "$1")"
}

for n in "${sizes[@]}"; do
  text_pages_pdf "$n" "$work/doc$n.pdf"
  overlay_pdf "$n" "$work/stamp$n.pdf" "$numbers_and_watermark"
  overlay_pdf "$n" "$work/fill$n.pdf" "/every $(boxed_every "$n") def $text_box"
  echo "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc$n.pdf\"],\"options\":{\"op\":\"stamp\",\"spec\":{\"pageNumbers\":{\"format\":\"Page {n} of {total}\"},\"watermark\":{\"text\":\"DRAFT\",\"opacity\":0.15}}},\"outputDir\":\"$work/out\"}" > "$work/stamp$n.json"
  echo "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc$n.pdf\"],\"options\":$(fill_options "$n"),\"outputDir\":\"$work/out\"}" > "$work/fill$n.json"
done

# One back end a job, as one command of the window; the request goes in on
# standard input (a fill of thousands of boxes does not fit a command line).
velk_job() {  # request-file
  local line rc=1
  fresh
  coproc backend { "$invoke" --stdio 2> /dev/null; }
  printf '{"id":1,"cmd":"enqueue_jobs","args":%s}\n' "$(< "$1")" >&"${backend[1]}"
  while read -r -u "${backend[0]}" line; do
    case $line in
      *'"state":"done"'*) rc=0; break ;;
      *'"state":"failed"'* | *'"state":"cancelled"'* | *'"err"'*) echo "$line" >&2; break ;;
    esac
  done
  exec {backend[1]}>&-
  wait "$backend_PID" || true
  return $rc
}
peer_overlay() {  # document overlay
  fresh
  qpdf --warning-exit-0 --no-warn "$1" --overlay "$2" -- "$work/out/overlaid.pdf"
}

# Medians of ROUNDS rounds of one size: sets wall and cpu for both sides.
measure_size() {  # peer-fn velk-fn
  local i side r pw=() pc=() vw=() vc=()
  for ((i = 0; i < rounds; i++)); do
    local order=("$1" "$2")
    ((i % 2 == 1)) && order=("$2" "$1")
    for side in "${order[@]}"; do
      read -r -a r <<< "$(run_side "$side")"
      [ "${#r[@]}" = 2 ] || exit 1
      if [ "$side" = "$1" ]; then pw+=("${r[0]}") pc+=("${r[1]}"); else vw+=("${r[0]}") vc+=("${r[1]}"); fi
    done
  done
  peer_wall=$(printf '%s\n' "${pw[@]}" | median) peer_cpu=$(printf '%s\n' "${pc[@]}" | median)
  velk_wall=$(printf '%s\n' "${vw[@]}" | median) velk_cpu=$(printf '%s\n' "${vc[@]}" | median)
}

# The two sides of size $cur of operation $op.
peer_side() { peer_overlay "$work/doc$cur.pdf" "$work/$op$cur.pdf"; }
velk_side() { velk_job "$work/$op$cur.json"; }

scale() {  # name
  [[ $ops == *" $1 "* ]] || return 0
  local name=$1 n prev_n="" prev_p="" prev_v=""
  op=$name
  printf '%-6s %6s  %22s  %22s  %7s  %s\n' "$name" pages "peer wall / cpu (s)" "velk wall / cpu (s)" ratio "growth velk / peer"
  for n in "${sizes[@]}"; do
    cur=$n
    measure_size peer_side velk_side
    local growth=""
    if [ -n "$prev_n" ]; then
      growth=$(awk -v a="$prev_v" -v b="$velk_wall" -v c="$prev_p" -v d="$peer_wall" -v m="$prev_n" -v k="$n" \
        'BEGIN{printf "%.2f / %.2f", log(b / a) / log(k / m), log(d / c) / log(k / m)}')
    fi
    awk -v name="$name" -v n="$n" -v pw="$peer_wall" -v pc="$peer_cpu" -v vw="$velk_wall" -v vc="$velk_cpu" -v g="$growth" \
      'BEGIN{printf "%-6s %6d  %10.2f / %9.2f  %10.2f / %9.2f  %7.2f  %s\n", name, n, pw, pc, vw, vc, vw / pw, g}'
    prev_n=$n prev_p=$peer_wall prev_v=$velk_wall
  done
}
scale stamp
scale fill
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Redaction beside bare rendering.
[[ $ops == *" redact "* ]] || exit 0
project_code="72 40 moveto (Project code BLUEHERON, page ) show n 6 string cvs show"
text_pages_pdf 100 "$work/doc100-code.pdf" "$project_code"
bare_render() { fresh; pdftoppm -r 200 "$work/doc100-code.pdf" "$work/out/p"; }
velk_redact() {
  fresh
  "$invoke" --wait enqueue_jobs "{\"tool\":\"pdf\",\"inputs\":[\"$work/doc100-code.pdf\"],\"options\":{\"op\":\"redact\",\"terms\":[\"blueheron\"]},\"outputDir\":\"$work/out\"}" \
    | grep -q '"state":"done"'
}
compare "redact 100 pages, a hit on each (200 dpi)" bare_render velk_redact
echo "  redacted file: $(du -k "$work/out/"*.pdf | cut -f1) KB"
if [ -x /usr/bin/time ]; then
  mkdir -p "$work/peak"
  peak=$(/usr/bin/time -f %M "$build/velk-pdfium" redact input="$work/doc100-code.pdf" output="$work/peak.pdf" \
    work="$work/peak" 'terms=["blueheron"]' 2>&1 > /dev/null | tail -n 1)
  echo "  redaction helper peak memory: $((peak / 1024)) MB"
fi
