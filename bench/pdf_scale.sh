#!/bin/bash
# A big scanned book: PAGES pages (default 270), each its own 12-megapixel
# JPEG photo (4000 x 3000, a few MB) on a Letter page. Merged with a copy of
# itself, split every 50 pages, compressed to 150 dpi and drawn as 140 px
# thumbnails: the program (velk-invoke) beside the bare engine doing the same
# work, in one run, taking turns (who goes first alternates), ROUNDS rounds
# (default 1). Everything is pinned to CPUS (default 0-3); where the program
# spreads pages over helpers, the peer's pages are split among as many
# processes (gs parts joined by qpdf; pdftoppm page ranges), and thumbnails
# are 140 px wide on both sides (JPEG quality 75).
#
# For each side: the wall time and the largest single process, children
# included (/usr/bin/time -v, "Maximum resident set size"). For the program
# also the peak of its whole process tree added up (bench/mem_tree.py, PSS
# every 50 ms), since it may run several helpers at once. With more than one
# round: the median time and the highest peaks.
#
#   bench/pdf_scale.sh [BUILD_DIR]     (default: build)
#   PAGES=20 ROUNDS=3 CPUS=0-3 FIXTURE_DIR=/var/tmp/velk-scale bench/pdf_scale.sh
#   JOBS="merge split" bench/pdf_scale.sh   (only these of merge, split, compress, thumbnails)
#
# FIXTURE_DIR keeps the pictures and the PDF between runs, so a second run
# skips making them; without it they are made in a temporary folder and
# removed at the end. pdf_thumbnails takes at most 500 pages.
# Needs: ffmpeg, img2pdf (else python3 writes the PDF), qpdf, ghostscript,
# poppler-utils, and /usr/bin/time (Debian package "time": apt-get install time).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
pages=${PAGES:-270}
rounds=${ROUNDS:-1}
taskset -cp "${CPUS:-0-3}" $$ > /dev/null || { echo "cannot pin to CPUs ${CPUS:-0-3}" >&2; exit 1; }
ncpu=$(nproc)
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time" >&2; exit 1; }
for tool in ffmpeg qpdf gs pdftoppm pdfimages python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed (ffmpeg, qpdf, ghostscript, poppler-utils, python3)" >&2; exit 1; }
done
if ! [[ $pages =~ ^[0-9]+$ ]] || [ "$pages" -lt 1 ] || [ "$pages" -gt 500 ]; then
  echo "PAGES must be 1-500" >&2
  exit 1
fi
fixture=${FIXTURE_DIR:-$work/fixture}
mkdir -p "$fixture/jpg"

# One picture a page, each different: soft colour gradients under film grain,
# which JPEG cannot squeeze much, as in a photo. Kept by number, so a larger
# PAGES later reuses the ones already made.
picture() {  # dir number
  local f types=(radial linear circular spiral)
  f=$(printf '%s/jpg/photo-%04d.jpg' "$1" "$2")
  [ -s "$f" ] && return
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "gradients=s=4000x3000:seed=$2:nb_colors=6:type=${types[$2 % 4]}" \
    -vf "noise=alls=24:allf=t:all_seed=$2,format=yuvj420p" -frames:v 1 -q:v 4 "$f.part.jpg"
  mv "$f.part.jpg" "$f"
}
export -f picture

# The pictures as they are (DCT streams, not decoded) on Letter pages.
write_pdf() {  # out.pdf jpeg...
  local out=$1; shift
  if command -v img2pdf > /dev/null; then
    img2pdf --pagesize Letter -o "$out" "$@"
    return
  fi
  python3 - "$out" "$@" <<'PY'
import sys
out, jpegs = sys.argv[1], sys.argv[2:]
W, H = 4000, 3000
# Letter, the picture fitted across the page width and centred.
pw, ph = 612, 792
dw, dh = pw, pw * H / W
content = f"q {dw:.2f} 0 0 {dh:.2f} 0 {(ph - dh) / 2:.2f} cm /Im0 Do Q".encode()
with open(out, "wb") as f:
    offsets = []
    def obj(num, head, stream=None):
        offsets.append((num, f.tell()))
        f.write(f"{num} 0 obj\n".encode() + head)
        if stream is not None:
            f.write(b"\nstream\n" + stream + b"\nendstream")
        f.write(b"\nendobj\n")
    f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    kids = " ".join(f"{3 + 3 * i} 0 R" for i in range(len(jpegs)))
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(2, f"<< /Type /Pages /Kids [{kids}] /Count {len(jpegs)} >>".encode())
    for i, path in enumerate(jpegs):
        page, contents, image = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
        obj(page, (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {pw} {ph}] /Contents {contents} 0 R "
                   f"/Resources << /XObject << /Im0 {image} 0 R >> >> >>").encode())
        obj(contents, f"<< /Length {len(content)} >>".encode(), content)
        with open(path, "rb") as j:
            data = j.read()
        obj(image, (f"<< /Type /XObject /Subtype /Image /Width {W} /Height {H} /ColorSpace /DeviceRGB "
                    f"/BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>").encode(), data)
    xref = f.tell()
    f.write(f"xref\n0 {len(offsets) + 1}\n0000000000 65535 f \n".encode())
    for _, at in sorted(offsets):
        f.write(f"{at:010d} 00000 n \n".encode())
    f.write(f"trailer << /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())
PY
}

big="$fixture/scan-$pages.pdf"
big2="$fixture/scan-$pages copy.pdf"
if [ ! -s "$big" ]; then
  echo "making $pages pictures and the PDF in $fixture ..." >&2
  # shellcheck disable=SC2016 # expanded by the inner bash
  seq 1 "$pages" | xargs -P "$(nproc)" -I{} bash -c 'picture "$1" "$2"' _ "$fixture" {}
  jpegs=()
  for i in $(seq 1 "$pages"); do jpegs+=("$(printf '%s/jpg/photo-%04d.jpg' "$fixture" "$i")"); done
  write_pdf "$big.part" "${jpegs[@]}"
  mv "$big.part" "$big"
fi
# The second input of the merge: another name for the same bytes.
[ -s "$big2" ] || ln -f "$big" "$big2" 2> /dev/null || cp "$big" "$big2"

json() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
bare_out="$work/out-bare" velk_out="$work/out-velk"
request() {  # options inputs-json
  echo "{\"tool\":\"pdf\",\"inputs\":$2,\"options\":$1,\"outputDir\":$(json "$velk_out")}"
}

# Each sets cmd, the command line of one side; all are written before the clock starts.
q=(qpdf --warning-exit-0 --no-warn)
bare_merge() { cmd=("${q[@]}" --empty --pages "$big" "$big2" -- "$bare_out/merged.pdf"); }
# qpdf's own way reads the book once and writes each 50-page file; the
# program runs `--empty --pages BIG a-b` once a file. The same files come out.
bare_split() { cmd=("${q[@]}" --split-pages=50 --empty --pages "$big" -- "$bare_out/part-%d.pdf"); }
# A script running one command a page range ("$f" "$l"), as many side by
# side as there are cores, then "$join" when set.
split_script='n=$1; k=$2; per=$(((n + k - 1) / k)); pids=()
for ((f = 1; f <= n; f += per)); do l=$((f + per - 1)); ((l > n)) && l=$n; eval "$range" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p" || exit 1; done
eval "${join:-}"'
split_cmd() {  # range-command [join-command]
  cmd=(env range="$1" join="${2:-}" big="$big" out="$bare_out" bash -c "$split_script" _ "$pages" "$ncpu")
}
bare_compress() {
  split_cmd 'gs -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH -dQUIET -dFirstPage=$f -dLastPage=$l \
      -sOutputFile="$(printf "%s/part-%04d.pdf" "$out" "$f")" "$big"' \
    'qpdf --warning-exit-0 --no-warn --empty --pages "$out"/part-*.pdf -- "$out/compressed.pdf" && rm "$out"/part-*.pdf'
}
# -scale-to-x with -scale-to-y -1: 140 pixels wide, the page's proportions kept.
bare_thumbs() {
  split_cmd 'pdftoppm -jpeg -jpegopt quality=75 -scale-to-x 140 -scale-to-y -1 -f $f -l $l "$big" "$out/thumb"'
}
velk_job() { cmd=("$invoke" --wait enqueue_jobs "$(request "$@")"); }
velk_merge() { velk_job '{"op":"merge"}' "[$(json "$big"),$(json "$big2")]"; }
velk_split() { velk_job '{"op":"split","mode":{"kind":"everyN","n":50}}' "[$(json "$big")]"; }
velk_compress() { velk_job '{"op":"compress","level":"medium","dpi":150}' "[$(json "$big")]"; }
velk_thumbs() { cmd=("$invoke" pdf_thumbnails "{\"path\":$(json "$big"),\"width\":140}"); }

# Runs one side in its emptied output folder and prints "seconds max_rss_kb tree_pss_kb";
# what the command printed is left in $work/printed.
measure() {  # set-cmd-fn output-dir
  local cmd
  "$1"
  rm -rf "$2"
  mkdir -p "$2"
  # The previous side's gigabytes are still being written out: not on this side's clock.
  sync
  if ! python3 "$root/bench/mem_tree.py" "$work/tree" /usr/bin/time -v -o "$work/time" "${cmd[@]}" \
    > "$work/printed" 2> "$work/errors"; then
    { echo "$1 failed:"; head -c 2000 "$work/errors"; cat "$work/time"; } >&2
    return 1
  fi
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%s ", s }
    /Maximum resident set size/ { printf "%s ", $2 }' "$work/time"
  awk '{print $2}' "$work/tree"
}
# The job must have finished, not failed or been cancelled.
job_done() {
  grep -q '"done"' "$work/printed" || { echo "the $1 job did not finish: $(head -c 2000 "$work/printed")" >&2; exit 1; }
}
thumbs_done() {
  local n
  n=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/printed")
  [ "$n" = "$pages" ] || { echo "pdf_thumbnails gave $n pictures for $pages pages" >&2; exit 1; }
}

highest() { sort -g | tail -n 1; }
mb() { printf '%s\n' "$@" | highest | awk '{printf "%.0f", $1 / 1024}'; }
rows=()
only=${JOBS:-merge split compress thumbnails}
compare() {  # name bare-fn velk-fn check-fn target
  [[ " $only " == *" $1 "* ]] || return 0
  local bare_s=() bare_m=() velk_s=() velk_m=() velk_t=() line r b v
  local round side
  for round in $(seq 1 "$rounds"); do
    # The two sides take turns, and who goes first alternates, so a busy
    # machine slows both alike.
    for side in bare velk; do
      if [ $((round % 2)) = 0 ]; then [ $side = bare ] && side=velk || side=bare; fi
      if [ $side = bare ]; then
        line=$(measure "$2" "$bare_out")
        read -r -a r <<< "$line"
        bare_s+=("${r[0]}") bare_m+=("${r[1]}")
      else
        line=$(measure "$3" "$velk_out")
        read -r -a r <<< "$line"
        "$4" "$1"
        velk_s+=("${r[0]}") velk_m+=("${r[1]}") velk_t+=("${r[2]}")
      fi
    done
  done
  b=$(printf '%s\n' "${bare_s[@]}" | median)
  v=$(printf '%s\n' "${velk_s[@]}" | median)
  rows+=("$(printf '%-12s %9.2f %9.2f %7.2f %9s %9s %10s   %s' "$1" "$b" "$v" \
    "$(awk -v a="$b" -v b="$v" 'BEGIN{print (a > 0 ? b / a : 0)}')" \
    "$(mb "${bare_m[@]}")" "$(mb "${velk_m[@]}")" "$(mb "${velk_t[@]}")" "$5")")
  echo "${rows[-1]}" >&2
}

# A compressed PDF: its size, whether qpdf finds it sound, its pictures' widths.
describe() {  # label pdf
  local check widths rc=0
  qpdf --check "$2" > "$work/check" 2>&1 || rc=$?
  case $rc in
    0) check="qpdf --check passed" ;;
    3) check="qpdf --check passed with warnings" ;;
    *) check="qpdf --check FAILED ($(grep -m1 -i -v '^checking' "$work/check" || true))" ;;
  esac
  widths=$(pdfimages -list "$2" | awk 'NR > 2 {print $4}' | sort -un | paste -sd ' ' -)
  printf '%-18s %7.1f MB, %s, picture widths: %s\n' "$1" "$(stat -c %s "$2" | awk '{print $1 / 1048576}')" \
    "$check" "$widths"
}

echo "measuring $pages pages, $rounds round(s) ..." >&2
# A book just written is still being flushed to disk: let that end, and start
# both sides with the book in the page cache.
sync
cat "$big" > /dev/null
compare merge bare_merge velk_merge job_done "<= 1.05 x qpdf, <= 100 MB"
compare split bare_split velk_split job_done "<= 1.05 x qpdf, <= 100 MB"
compare compress bare_compress velk_compress job_done "<= 0.5 x gs, <= 300 MB"
outputs=()
if [[ " $only " == *" compress "* ]]; then
  compressed=("$velk_out"/*.pdf)
  outputs=("$(describe "compressed (velk)" "${compressed[0]}")" "$(describe "compressed (gs)" "$bare_out/compressed.pdf")")
fi
compare thumbnails bare_thumbs velk_thumbs thumbs_done "<= 0.5 x pdftoppm, <= 300 MB"

echo
printf 'CPUs %s (%s cores); %s pages of 4000 x 3000 JPEG, %.0f MB; %s round(s); fixture %s\n' "${CPUS:-0-3}" "$ncpu" "$pages" \
  "$(stat -c %s "$big" | awk '{print $1 / 1048576}')" "$rounds" "${FIXTURE_DIR:-(temporary)}"
header() { printf '%-12s %9s %9s %7s %9s %9s %10s   %s\n' "$@"; }
header "" "bare" "velk" "velk/" "bare max" "velk max" "velk tree" "target"
header "job" "s" "s" "bare" "RSS MB" "RSS MB" "PSS MB" "(time, memory)"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${outputs[@]}"
