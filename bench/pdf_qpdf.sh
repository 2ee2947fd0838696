#!/bin/bash
# Merge of 200 small PDFs and split of a 500-page PDF into single pages:
# the program (velk-invoke, one pdf job) beside bare qpdf doing the same work,
# in one run, taking turns. Prints the medians and the ratio program / qpdf.
# The merge is also measured through one long-running back end (velk-invoke
# --stdio, started once, as the window's back end is), which leaves out the
# start of a process that the page never pays for: 200 two-page PDFs and
# four 500-page ones, without bookmarks and with bookmarks on every page
# (bare qpdf drops them; the program keeps them).
#
#   bench/pdf_qpdf.sh [BUILD_DIR]     (default: build)
#   MERGE_ONLY=1 ROUNDS=7 bench/pdf_qpdf.sh   (the merge rows alone)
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
# Two-page files, and 500-page ones, each without and with bookmarks.
"$qpdf" --warning-exit-0 --no-warn --empty --pages "$work/one.pdf" "$work/one.pdf" -- "$work/two.pdf"
text_pages_pdf 2 "$work/two-marked.pdf" '[/Title (Chapter) /Page n /OUT pdfmark'
text_pages_pdf 500 "$work/long.pdf"
text_pages_pdf 500 "$work/long-marked.pdf" '[/Title (Chapter) /Page n /OUT pdfmark'
two=() two_marked=() long=() long_marked=()
for i in $(seq -w 1 200); do
  cp "$work/two.pdf" "$work/in/two-$i.pdf"; two+=("$work/in/two-$i.pdf")
  cp "$work/two-marked.pdf" "$work/in/marked-$i.pdf"; two_marked+=("$work/in/marked-$i.pdf")
done
for i in 1 2 3 4; do
  cp "$work/long.pdf" "$work/in/long-$i.pdf"; long+=("$work/in/long-$i.pdf")
  cp "$work/long-marked.pdf" "$work/in/long-marked-$i.pdf"; long_marked+=("$work/in/long-marked-$i.pdf")
done
big_pages=()
for i in $(seq 1 500); do big_pages+=("$work/one.pdf"); done
"$qpdf" --warning-exit-0 --no-warn --empty --pages "${big_pages[@]}" -- "$work/big.pdf"


qpdf_merge() { fresh; "$qpdf" --warning-exit-0 --no-warn --empty --pages "${small[@]}" -- "$work/out/merged.pdf"; }
bare_merge_of() { fresh; "$qpdf" --warning-exit-0 --no-warn --empty --pages "$@" -- "$work/out/merged.pdf"; }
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
# The same merge, bare and served, for each set of inputs.
merge_of() { request '{"op":"merge"}' "$(json_list "$@")"; }
two_request=$(merge_of "${two[@]}") two_marked_request=$(merge_of "${two_marked[@]}")
long_request=$(merge_of "${long[@]}") long_marked_request=$(merge_of "${long_marked[@]}")
bare_two() { bare_merge_of "${two[@]}"; }
bare_two_marked() { bare_merge_of "${two_marked[@]}"; }
bare_long() { bare_merge_of "${long[@]}"; }
bare_long_marked() { bare_merge_of "${long_marked[@]}"; }
served_two() { fresh; served_job "$two_request"; }
served_two_marked() { fresh; served_job "$two_marked_request"; }
served_long() { fresh; served_job "$long_request"; }
served_long_marked() { fresh; served_job "$long_marked_request"; }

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
  local b v bb vb
  b=$(printf '%s\n' "${bare[@]}" | median)
  v=$(printf '%s\n' "${velk[@]}" | median)
  bb=$(printf '%s\n' "${bare[@]}" | sort -g | head -n 1)
  vb=$(printf '%s\n' "${velk[@]}" | sort -g | head -n 1)
  awk -v n="$1" -v a="$b" -v b="$v" -v c="$bb" -v d="$vb" \
    'BEGIN{printf "%-40s qpdf %8.3f s   velk %8.3f s   ratio %.3f   (best: %.3f)\n", n, a, b, b/a, d/c}'
}
rounds=${ROUNDS:-5}
echo "$rounds rounds, sides taking turns; load now: $(cut -d' ' -f1-3 /proc/loadavg)"
report "merge 200 one-page PDFs" qpdf_merge velk_merge "$rounds"
served_merge  # the back end's first job warms it, as a window's would be
report "merge 200, long-running back end" qpdf_merge served_merge "$rounds"
report "merge 200 two-page, served" bare_two served_two "$rounds"
report "merge 200 two-page bookmarked, served" bare_two_marked served_two_marked "$rounds"
report "merge 4 x 500 pages, served" bare_long served_long "$rounds"
report "merge 4 x 500 pages bookmarked, served" bare_long_marked served_long_marked "$rounds"
[ -n "${MERGE_ONLY:-}" ] || report "split 500 pages (every page)" qpdf_split velk_split 3
