#!/bin/bash
# Whether redacting a scan the program made searchable blacks out each term
# where the scan shows it. A page of letters and forms (terms standing
# alone, starting or ending longer words, phrases, spaced numbers) is
# printed upright, turned 90 and 180 degrees and askew by 1 to 3 degrees,
# scanned at 150 to 400 dpi, made searchable ("ocr") and redacted ("redact",
# all terms at once); then every place a term is printed is looked at:
# fully painted when none of the scan's ink in its letters shows. Prints,
# per scan and in all, the places and those fully painted.
#
#   bench/scan_redaction.sh [BUILD_DIR]     (default: build)
#   SCANS="0:300 2:200" bench/scan_redaction.sh    (turn:dpi pairs)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
for tool in gs img2pdf pdftoppm python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed (ghostscript, img2pdf, poppler-utils, python3)" >&2; exit 1; }
done
helper="$root/bench/scan_redaction.py"
scans=${SCANS:-"0:300 0:150 0:400 90:300 180:300 1:300 2:200 3:300 -2:400 2:150"}

job() {  # options-json input
  local args
  args=$(python3 -c 'import json,sys; print(json.dumps({"tool": "pdf", "options": json.loads(sys.argv[1]), "outputDir": sys.argv[3], "inputs": [sys.argv[2]]}))' "$1" "$2" "$work/out")
  "$invoke" --wait enqueue_jobs "$args" > "$work/job.txt" 2>&1 || true
}
job_error() { grep -o '"error":"[^"]*"' "$work/job.txt" | head -1; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
terms=$(python3 "$helper" terms)
total=0 painted=0
for scan in $scans; do
  turn=${scan%%:*} dpi=${scan##*:}
  name="turn${turn}_${dpi}dpi"
  fresh
  python3 "$helper" make "$work" "$name" "$turn" "$dpi"
  job '{"op":"ocr","languages":["eng"]}' "$work/$name.pdf"
  searchable="$work/out/$name (searchable).pdf"
  [ -f "$searchable" ] || { printf '%-18s not made searchable: %s\n' "$name" "$(job_error)"; continue; }
  mv "$searchable" "$work/searchable.pdf"
  job "{\"op\":\"redact\",\"terms\":$terms}" "$work/searchable.pdf"
  redacted="$work/out/searchable (redacted).pdf"
  note=""
  [ -f "$redacted" ] || { redacted=-; note="  (not redacted: $(job_error))"; }
  read -r n ok < <(python3 "$helper" check "$work/searchable.pdf" "$redacted" "$work/$name.json" "$work" 2> "$work/shows.txt")
  printf '%-18s %3d places %3d fully painted%s\n' "$name" "$n" "$ok" "$note"
  cat "$work/shows.txt"
  total=$((total + n)) painted=$((painted + ok))
done
echo "places: $total; fully painted: $painted"
