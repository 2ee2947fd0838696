#!/bin/bash
# Every PDF operation at three sizes ten times apart (20, 200 and 2,000
# pages of text), each beside its bare peer doing the same work, so an
# operation whose cost grows faster than its work is seen at once. Both sides
# are pinned to the same CPUS (default 0-3); within a round the sides take
# turns and who goes first alternates from one measurement to the next.
#
# For each operation and size: the median wall time of each side and the
# ratio program / peer; then a table of every time and the growth exponent of
# the last step, log(t_large / t_mid) / log(size_large / size_mid), for both
# sides (1.0: linear; 2.0: the square of the work). A side that fails is
# shown as "fail" and its error printed below the table.
#
#   bench/pdf_sweep.sh [BUILD_DIR]            (default: build)
#   OPS="split-every stamp toPdfa" bench/pdf_sweep.sh
#   SIZES="20 200" ROUNDS=3 CPUS=0-3 FIXTURE_DIR=/var/tmp/velk-sweep bench/pdf_sweep.sh
#   OPS=list bench/pdf_sweep.sh               (the operations and their peers)
#
# OCR, scan and toOffice to Word take seconds a page on both sides: they run
# at SLOW_SIZES (default 2 20 200), which the output says. FIXTURE_DIR keeps
# the generated PDFs and pictures between runs (made once per size).
# Summarize and translate need a language model and are not swept.
# Needs: ghostscript (ps2pdf), qpdf, poppler-utils, img2pdf, tesseract, python3;
# LibreOffice for toOffice-docx.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
ROUNDS=${ROUNDS:-1}
source "$root/bench/pdf_bench_lib.sh"
sizes=(${SIZES:-20 200 2000})
slow_sizes=(${SLOW_SIZES:-2 20 200})
for tool in ps2pdf qpdf pdftoppm pdftotext img2pdf tesseract python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 1; }
done
q=(qpdf --warning-exit-0 --no-warn)
typst="$build/typst/typst"
fix=${FIXTURE_DIR:-$work/fixture}
mkdir -p "$fix"
out="$work/out"

# name | sizes (all or slow) | peer
operations=(
  "merge|all|qpdf --empty --pages (two copies of the document)"
  "split-every|all|qpdf --split-pages"
  "split-every10|all|qpdf --split-pages=10"
  "split-ranges|all|qpdf --split-pages=2 (N/2 ranges of two pages)"
  "compress|all|qpdf --recompress-flate --compression-level=9 --object-streams=generate"
  "compress-dpi|all|the same qpdf (text pages: no pictures to downsample)"
  "pages|all|qpdf --rotate --pages (reversed, every other page turned)"
  "protect|all|qpdf --encrypt (AES-256)"
  "unlock|all|qpdf --decrypt"
  "repair|all|qpdf rewrite"
  "crop|all|qpdf --update-from-json (a CropBox on every page)"
  "toImages|all|pdftoppm -r 150 -jpeg, a range per core"
  "thumbnails|all|pdftoppm -scale-to-x 140, a range per core (at most 500 pages)"
  "pageCount|all|qpdf --show-npages"
  "formFields|all|qpdf --json --json-key=acroform"
  "redact|all|pdftoppm -r 200 -jpeg per core + img2pdf (a hit on every page)"
  "stamp|all|qpdf --overlay of a page-number and watermark PDF"
  "fill|all|qpdf --overlay of a one-text-box page, repeated (a box a page, at most 500)"
  "compare|all|pdftotext of both + diff"
  "toSheet|all|pdftotext -layout"
  "toOffice-txt|all|pdftotext"
  "toSlides|all|pdftoppm -r 150 -jpeg quality 88, a range per core"
  "fromImages|all|img2pdf (pictures of 100 dpi)"
  "toPdfa|all|pdftoppm -r 200 + pdftotext -bbox + bare Typst layer on 20-page parts, a part per core + qpdf join"
  "ocr|slow|pdftoppm -r 300 -gray + tesseract per page, a page per core + qpdf join"
  "scan|slow|tesseract per picture, a picture per core + qpdf join"
  "toOffice-docx|slow|soffice --infilter=writer_pdf_import --convert-to docx"
)
only=${OPS:-all}
if [ "$only" = list ]; then
  for o in "${operations[@]}"; do IFS='|' read -r name kind peer <<< "$o"; printf '%-14s %-5s %s\n' "$name" "$kind" "$peer"; done
  exit 0
fi
wanted() { [ "$only" = all ] || [[ " $only " == *" $1 "* ]]; }

# ---- fixtures --------------------------------------------------------------
# The document of N pages (text, a heading, a blue box, and the redaction
# term on every page), its revision for compare, its locked copy, its
# pictures at 100 dpi, and the overlays of the qpdf peers. Each is made once
# (kept in FIXTURE_DIR) and its pages counted; these run in the script's own
# shell, so a failure ends the bench.
fail_fixture() { echo "could not make $1" >&2; exit 1; }
pages_pdf() {  # n path extra
  [ -s "$2" ] && return
  text_pages_pdf "$1" "$2.part" "$3" > /dev/null 2>&1 || fail_fixture "$2"
  [ "$(qpdf --show-npages "$2.part")" = "$1" ] || fail_fixture "$2 ($1 pages)"
  mv "$2.part" "$2"
}
doc_pdf() { doc="$fix/doc-$1.pdf"; pages_pdf "$1" "$doc" "72 40 moveto (Project code BLUEHERON, page ) show n 6 string cvs show"; }
other_pdf() { other="$fix/other-$1.pdf"; pages_pdf "$1" "$other" "72 40 moveto (Revised copy, page ) show n 6 string cvs show"; }
locked_pdf() {
  locked="$fix/locked-$1.pdf"
  [ -s "$locked" ] && return
  "${q[@]}" --encrypt pw pw 256 -- "$doc" "$locked.part" || fail_fixture "$locked"
  mv "$locked.part" "$locked"
}
pictures() {  # n: a folder of n JPEG pictures
  pics="$fix/pictures-$1"
  if [ ! -f "$pics/.done" ]; then
    rm -rf "$pics"
    mkdir -p "$pics"
    pdftoppm -r 100 -jpeg "$doc" "$pics/scan" || fail_fixture "$pics"
    touch "$pics/.done"
  fi
  pic_list=("$pics"/*.jpg)
  [ ${#pic_list[@]} = "$1" ] || fail_fixture "$pics ($1 pictures)"
}
stamp_overlay() {  # n: a PDF of n pages, "Page i of n" and a grey diagonal watermark
  overlay="$fix/stamp-$1.pdf"
  [ -s "$overlay" ] && return
  cat > "$work/stamp.ps" <<PS
%!PS
<< /PageSize [612 792] >> setpagedevice
1 1 $1 { /n exch def
  gsave 0.85 setgray /Helvetica-Bold findfont 96 scalefont setfont 306 396 translate 45 rotate
    (DRAFT) dup stringwidth pop 2 div neg -36 moveto show grestore
  0 setgray /Helvetica findfont 10 scalefont setfont
  (Page ) n 6 string cvs concatstrings ( of $1) concatstrings
  dup stringwidth pop 2 div neg 306 add 24 moveto show
  showpage } for
PS
  # concatstrings is Ghostscript's own operator.
  ps2pdf -dNOSAFER "$work/stamp.ps" "$overlay.part" > /dev/null 2>&1 || fail_fixture "$overlay"
  [ "$(qpdf --show-npages "$overlay.part")" = "$1" ] || fail_fixture "$overlay ($1 pages)"
  mv "$overlay.part" "$overlay"
}
box_overlay() {
  box="$fix/box.pdf"
  [ -s "$box" ] && return
  printf '%s\n' '%!PS' '<< /PageSize [612 792] >> setpagedevice' \
    '/Helvetica findfont 12 scalefont setfont 61 701 moveto (Filled text) show showpage' > "$work/box.ps"
  ps2pdf "$work/box.ps" "$box.part" || fail_fixture "$box"
  mv "$box.part" "$box"
}

# ---- the program's side ----------------------------------------------------
# One long-running back end (velk-invoke --stdio), as the window's is: a
# program start is not part of any operation. `prepare` sets the
# command and its arguments (before the clock starts); `served` sends them and
# returns when the answer, or for a job its final state, has come.
json() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
json_list() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$@"; }
job() { vcmd=enqueue_jobs vargs="{\"tool\":\"pdf\",\"inputs\":$2,\"options\":$1,\"outputDir\":$(json "$out")}"; }
command_of() { vcmd=$1 vargs=$2; }
served() {
  served_id=$((served_id + 1))
  echo "{\"id\":$served_id,\"cmd\":\"$vcmd\",\"args\":$vargs}" >&"${backend[1]}"
  local line
  if [ "$vcmd" = enqueue_jobs ]; then
    # grep reads the events in blocks (bash's read takes a pipe byte by byte,
    # which a job with thousands of progress events would be timed for).
    line=$(grep -m 1 -E "^\{\"id\":$served_id,\"err\"|\"state\":\"(done|failed|cancelled)\"" <&"${backend[0]}") || {
      echo "the back end ended"
      return 1
    }
    case $line in
      *'"state":"done"'*) return 0 ;;
      *) echo "$line"; return 1 ;;
    esac
  fi
  while read -r -u "${backend[0]}" line; do
    case $line in
      "{\"id\":$served_id,\"err\""*) echo "$line"; return 1 ;;
      "{\"id\":$served_id,\"ok\""*) [ "$vcmd" = enqueue_jobs ] || return 0 ;;
      *'"state":"done"'*) return 0 ;;
      *'"state":"failed"'* | *'"state":"cancelled"'*) echo "$line"; return 1 ;;
    esac
  done
  echo "the back end ended"
  return 1
}

# The requests that depend on the size, written before the clock starts.
prepare() {  # op
  doc_pdf "$n"
  case $1 in
    compare) other_pdf "$n" ;;
    unlock) locked_pdf "$n" ;;
    fromImages | scan) pictures "$n" ;;
    stamp) stamp_overlay "$n" ;;
    fill)
      box_overlay
      # One box a page, but at most 500 (the most one job takes): on 2,000 pages every fourth.
      boxed=$(seq -s, 1 $(((n + 499) / 500)) "$n")
      fill_spec=$(python3 -c 'import json,sys; print(json.dumps({"texts":[{"page":int(p),"x":0.1,"y":0.1,"text":"Filled text","size":12} for p in sys.argv[1].split(",")]}))' "$boxed") ;;
    pages)
      pages_spec=$(python3 -c 'import json,sys; n=int(sys.argv[1]); print(json.dumps([{"page":p,"rotate":90 if (n-p)%2==0 else 0} for p in range(n,0,-1)]))' "$n") ;;
    split-ranges)
      ranges_spec=$(python3 -c 'import sys; n=int(sys.argv[1]); print(",".join(f"{a}-{min(a+1,n)}" if a<n else f"{a}" for a in range(1,n+1,2)))' "$n") ;;
    crop)
      # The peer's update: every page object with a CropBox 5 % inside its MediaBox.
      "${q[@]}" --json-output=2 --json-stream-data=none "$doc" "$work/objects.json"
      python3 - "$work/objects.json" "$work/crop.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
head, objects = d["qpdf"][0], d["qpdf"][1]
pages = {}
for key, o in objects.items():
    v = o.get("value")
    if isinstance(v, dict) and v.get("/Type") == "/Page":
        x0, y0, x1, y1 = v["/MediaBox"]
        w, h = x1 - x0, y1 - y0
        v = dict(v, **{"/CropBox": [x0 + 0.05 * w, y0 + 0.05 * h, x1 - 0.05 * w, y1 - 0.05 * h]})
        pages[key] = {"value": v}
json.dump({"qpdf": [head, pages]}, open(sys.argv[2], "w"))
PY
      ;;
  esac
  local d
  d=$(json "$doc")
  case $1 in
    merge) job '{"op":"merge"}' "$(json_list "$doc" "$doc")" ;;
    split-every) job '{"op":"split","mode":{"kind":"every"}}' "[$d]" ;;
    split-every10) job '{"op":"split","mode":{"kind":"everyN","n":10}}' "[$d]" ;;
    split-ranges) job "{\"op\":\"split\",\"mode\":{\"kind\":\"ranges\",\"ranges\":\"$ranges_spec\"}}" "[$d]" ;;
    compress) job '{"op":"compress","level":"medium"}' "[$d]" ;;
    compress-dpi) job '{"op":"compress","level":"medium","dpi":150}' "[$d]" ;;
    pages) job "{\"op\":\"pages\",\"pages\":$pages_spec}" "[$d]" ;;
    protect) job '{"op":"protect","password":"pw"}' "[$d]" ;;
    unlock) job '{"op":"unlock","password":"pw"}' "[$(json "$locked")]" ;;
    repair) job '{"op":"repair"}' "[$d]" ;;
    crop) job '{"op":"crop","margins":[5,5,5,5]}' "[$d]" ;;
    toImages) job '{"op":"toImages","format":"jpg","dpi":150}' "[$d]" ;;
    thumbnails) command_of pdf_thumbnails "{\"path\":$d,\"width\":140}" ;;
    pageCount) command_of pdf_page_count "{\"path\":$d}" ;;
    formFields) command_of pdf_form_fields "{\"path\":$d}" ;;
    redact) job '{"op":"redact","terms":["blueheron"]}' "[$d]" ;;
    stamp) job '{"op":"stamp","spec":{"pageNumbers":{"format":"Page {n} of {total}"},"watermark":{"text":"DRAFT"}}}' "[$d]" ;;
    fill) job "{\"op\":\"fill\",\"spec\":$fill_spec}" "[$d]" ;;
    compare) job '{"op":"compare"}' "$(json_list "$doc" "$other")" ;;
    toSheet) job '{"op":"toSheet","format":"xlsx"}' "[$d]" ;;
    toOffice-txt) job '{"op":"toOffice","format":"txt"}' "[$d]" ;;
    toOffice-docx) job '{"op":"toOffice","format":"docx"}' "[$d]" ;;
    toSlides) job '{"op":"toSlides"}' "[$d]" ;;
    fromImages) job '{"op":"fromImages"}' "$(json_list "${pic_list[@]}")" ;;
    toPdfa) job '{"op":"toPdfa"}' "[$d]" ;;
    ocr) job '{"op":"ocr","languages":["eng"]}' "[$d]" ;;
    scan) job '{"op":"scan","languages":["eng"]}' "$(json_list "${pic_list[@]}")" ;;
    *) echo "unknown operation $1" >&2; exit 1 ;;
  esac
}
velk() { served; }

# ---- the peers -------------------------------------------------------------
# Runs "$range" (a command line using $f and $l) on up to $ncpu page ranges of
# $2 pages side by side.
per_core() {  # range-command pages
  local range=$1 pages=$2
  each() { f=$1 l=$2 eval "$range"; }
  split_pages "$pages" each
}

peer_merge() { "${q[@]}" --empty --pages "$doc" "$doc" -- "$out/merged.pdf"; }
peer_split-every() { "${q[@]}" --split-pages "$doc" "$out/page-%d.pdf"; }
peer_split-every10() { "${q[@]}" --split-pages=10 "$doc" "$out/part-%d.pdf"; }
peer_split-ranges() { "${q[@]}" --split-pages=2 "$doc" "$out/part-%d.pdf"; }
qpdf_compress() { "${q[@]}" --recompress-flate --compression-level=9 --object-streams=generate "$doc" "$out/small.pdf"; }
peer_compress() { qpdf_compress; }
peer_compress-dpi() { qpdf_compress; }
peer_pages() { "${q[@]}" --rotate=+90:1-z:odd --empty --pages "$doc" z-1 -- "$out/edited.pdf"; }
peer_protect() { "${q[@]}" --encrypt pw pw 256 -- "$doc" "$out/protected.pdf"; }
peer_unlock() { "${q[@]}" --password=pw --decrypt "$locked" "$out/unlocked.pdf"; }
peer_repair() { "${q[@]}" "$doc" "$out/repaired.pdf"; }
peer_crop() { "${q[@]}" "$doc" --update-from-json="$work/crop.json" "$out/cropped.pdf"; }
peer_toImages() { per_core 'pdftoppm -r 150 -jpeg -jpegopt quality=90 -f $f -l $l "$doc" "$out/page"' "$n"; }
peer_thumbnails() {
  per_core 'pdftoppm -jpeg -jpegopt quality=75 -scale-to-x 140 -scale-to-y -1 -f $f -l $l "$doc" "$out/thumb"' \
    "$((n < 500 ? n : 500))"
}
peer_pageCount() { "${q[@]}" --show-npages "$doc"; }
peer_formFields() { "${q[@]}" --json=2 --json-key=acroform "$doc"; }
# Multi-step sides chain with && : a side runs as an `if` condition, where set -e does not act.
peer_redact() {
  per_core 'pdftoppm -r 200 -jpeg -jpegopt quality=85 -f $f -l $l "$doc" "$out/page"' "$n" &&
    img2pdf -o "$out/redacted.pdf" "$out"/page-*.jpg
}
peer_stamp() { "${q[@]}" "$doc" --overlay "$overlay" -- "$out/stamped.pdf"; }
peer_fill() { "${q[@]}" "$doc" --overlay "$box" --to="$boxed" --repeat=1 -- "$out/filled.pdf"; }
peer_compare() {
  pdftotext "$doc" "$out/a.txt" && pdftotext "$other" "$out/b.txt" &&
    { diff "$out/a.txt" "$out/b.txt" > "$out/diff.txt" || [ $? = 1 ]; }
}
peer_toSheet() { pdftotext -layout "$doc" "$out/sheet.txt"; }
peer_toOffice-txt() { pdftotext "$doc" "$out/doc.txt"; }
peer_toSlides() { per_core 'pdftoppm -r 150 -jpeg -jpegopt quality=88 -f $f -l $l "$doc" "$out/slide"' "$n"; }
peer_fromImages() { img2pdf -o "$out/pictures.pdf" "${pic_list[@]}"; }
peer_toPdfa() { python3 "$root/bench/pdfa_peer.py" "$doc" "$out" "$typst" "$ncpu"; }
# Tesseract on every picture, one a core, each a PDF page; qpdf joins them.
tesseract_pages() {  # pictures...
  printf '%s\n' "$@" | xargs -P "$ncpu" -I{} sh -c \
    'OMP_THREAD_LIMIT=1 tesseract "$1" "${1%.*}" -l eng pdf 2> /dev/null' _ {}
}
peer_ocr() {
  per_core 'pdftoppm -r 300 -gray -f $f -l $l "$doc" "$out/page"' "$n" &&
    tesseract_pages "$out"/page-*.pgm &&
    "${q[@]}" --empty --pages "$out"/page-*.pdf -- "$out/searchable.pdf"
}
peer_scan() {
  cp "${pic_list[@]}" "$out/" && tesseract_pages "$out"/*.jpg &&
    "${q[@]}" --empty --pages "$out"/*.pdf -- "$out/searchable.pdf"
}
peer_toOffice-docx() {
  soffice -env:UserInstallation="file://$work/lo-profile" --headless --norestore --infilter=writer_pdf_import \
    --convert-to "docx:MS Word 2007 XML" --outdir "$out" "$doc" > /dev/null 2>&1
  [ -s "$out/$(basename "$doc" .pdf).docx" ]
}

# ---- measuring -------------------------------------------------------------
# One side in the emptied $out, run in this shell (the back end's pipes are
# not in a subshell): its wall seconds, or "fail" with the side's last words
# in $work/failure, into $took.
side() {  # fn
  local t0 t1
  rm -rf "$out"
  mkdir -p "$out"
  sync
  t0=$(now)
  if "$1" > "$work/printed" 2>&1; then
    t1=$(now)
    took=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f\n", b - a}')
  else
    tail -c 300 "$work/printed" | tr '\n' ' ' > "$work/failure"
    took=fail
  fi
}
median_or_fail() {  # values...
  local ok=()
  for v in "$@"; do [ "$v" = fail ] || ok+=("$v"); done
  if [ ${#ok[@]} -eq 0 ]; then echo fail; else printf '%s\n' "${ok[@]}" | median; fi
}

declare -A velk_t peer_t
failures=()
turn=0
measure() {  # op size
  local op=$1 r side order pv=() vv=()
  n=$2
  prepare "$op"
  cat "$doc" > /dev/null
  for ((r = 0; r < rounds; r++)); do
    order=(peer velk)
    ((turn % 2 == 1)) && order=(velk peer)
    turn=$((turn + 1))
    for side in "${order[@]}"; do
      local t fn=velk
      [ "$side" = peer ] && fn="peer_$op"
      side "$fn"
      t=$took
      if [ "$t" = fail ]; then failures+=("$op at $n pages ($side): $(cat "$work/failure")"); fi
      if [ "$side" = peer ]; then pv+=("$t"); else vv+=("$t"); fi
    done
  done
  peer_t[$op,$n]=$(median_or_fail "${pv[@]}")
  velk_t[$op,$n]=$(median_or_fail "${vv[@]}")
  printf '%-14s %6s pages   peer %9s s   velk %9s s\n' "$op" "$n" "${peer_t[$op,$n]}" "${velk_t[$op,$n]}" >&2
}

start_served
ran=()
for o in "${operations[@]}"; do
  IFS='|' read -r name kind peer <<< "$o"
  wanted "$name" || continue
  if [ "$name" = toOffice-docx ] && ! command -v soffice > /dev/null; then
    failures+=("toOffice-docx: LibreOffice (soffice) is not installed; not measured")
    continue
  fi
  if [ "$kind" = slow ]; then list=("${slow_sizes[@]}"); else list=("${sizes[@]}"); fi
  for s in "${list[@]}"; do measure "$name" "$s"; done
  ran+=("$name|${list[*]}")
done

# ---- the table ---------------------------------------------------------------
growth() {  # t_mid t_large s_mid s_large
  awk -v a="$1" -v b="$2" -v m="$3" -v l="$4" 'BEGIN{
    if (a == "fail" || b == "fail" || a <= 0 || b <= 0) { print "-"; exit }
    printf "%.2f", log(b / a) / log(l / m) }'
}
fmt_times() {  # op sizes...
  local op=$1 s parts=()
  shift
  for s in "$@"; do parts+=("$(awk -v t="${cur[$op,$s]}" 'BEGIN{ if (t == "fail") print "fail"; else printf "%.2f", t }')"); done
  local IFS=/
  echo "${parts[*]}"
}
echo
echo "Pinned to CPUs $cpus ($ncpu cores), $rounds round(s), sides taking turns; load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %-12s %-28s %-28s %-15s %s\n' "operation" "pages" "program s" "peer s" "growth p/peer" "program/peer at largest"
for row in "${ran[@]}"; do
  IFS='|' read -r name list <<< "$row"
  read -r -a ss <<< "$list"
  k=${#ss[@]}
  declare -A cur=()
  for s in "${ss[@]}"; do cur[$name,$s]=${velk_t[$name,$s]}; done
  vt=$(fmt_times "$name" "${ss[@]}")
  for s in "${ss[@]}"; do cur[$name,$s]=${peer_t[$name,$s]}; done
  pt=$(fmt_times "$name" "${ss[@]}")
  gv=- gp=- ratio=-
  if ((k >= 2)); then
    a=${ss[k - 2]} b=${ss[k - 1]}
    gv=$(growth "${velk_t[$name,$a]}" "${velk_t[$name,$b]}" "$a" "$b")
    gp=$(growth "${peer_t[$name,$a]}" "${peer_t[$name,$b]}" "$a" "$b")
  fi
  last=${ss[k - 1]}
  ratio=$(awk -v v="${velk_t[$name,$last]}" -v p="${peer_t[$name,$last]}" 'BEGIN{
    if (v == "fail" || p == "fail" || p <= 0) print "-"; else printf "%.2f x", v / p }')
  slow=""
  [ "$list" = "${slow_sizes[*]}" ] && [ "${slow_sizes[*]}" != "${sizes[*]}" ] && slow=" (smaller sizes: slow on both sides)"
  printf '%-14s %-12s %-28s %-28s %-15s %s%s\n' "$name" "${list// //}" "$vt" "$pt" "$gv / $gp" "$ratio" "$slow"
done
echo
echo "Peers:"
for o in "${operations[@]}"; do
  IFS='|' read -r name kind peer <<< "$o"
  wanted "$name" && printf '  %-14s %s\n' "$name" "$peer"
done
echo "  (summarize and translate need a language model: not swept)"
if [ ${#failures[@]} -gt 0 ]; then
  echo
  echo "Failures:"
  printf '  %s\n' "${failures[@]}"
fi
