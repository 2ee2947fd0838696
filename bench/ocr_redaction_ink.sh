#!/bin/bash
# Whether redacting a scan the program made searchable blacks out each word's
# whole ink. Every PDF of the corpus (CORPUS, default ../shared/corpus/pdf)
# is made searchable from its renders ("ocr"); up to six words of its text
# layer are redacted ("redact"); then, for each place a word was, the ink the
# searchable page shows there (its columns, from the word's box out to the
# gap before the next word) is compared with the black box on the redacted
# page. Prints, per file and in all, the places redacted and those whose ink
# shows beside the box.
#
#   bench/ocr_redaction_ink.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
for tool in pdftoppm pdftotext python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed (poppler-utils, python3)" >&2; exit 1; }
done
corpus=${CORPUS:-$root/../shared/corpus/pdf}
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }
measure="$root/bench/ocr_redaction_ink.py"

job() {  # options-json input
  local args
  args=$(python3 -c 'import json,sys; print(json.dumps({"tool": "pdf", "options": json.loads(sys.argv[1]), "outputDir": sys.argv[3], "inputs": [sys.argv[2]]}))' "$1" "$2" "$work/out")
  "$invoke" --wait enqueue_jobs "$args" > "$work/job.txt" 2>&1 || true
}
# The failed job's error, from its status.
job_error() { grep -o '"error":"[^"]*"' "$work/job.txt" | head -1; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
total=0 left=0 files=0
for pdf in "$corpus"/*.pdf; do
  fresh
  cp "$pdf" "$work/in.pdf"
  job '{"op":"ocr","languages":["eng"]}' "$work/in.pdf"
  searchable="$work/out/in (searchable).pdf"
  [ -f "$searchable" ] || { printf '%-36s not made searchable: %s\n' "$(basename "$pdf")" "$(job_error)"; continue; }
  mv "$searchable" "$work/searchable.pdf"
  terms=$(python3 "$measure" terms "$work/searchable.pdf")
  [ "$terms" != "[]" ] || { printf '%-36s no words in its text layer\n' "$(basename "$pdf")"; continue; }
  job "{\"op\":\"redact\",\"terms\":$terms}" "$work/searchable.pdf"
  redacted="$work/out/searchable (redacted).pdf"
  [ -f "$redacted" ] || { printf '%-36s not redacted: %s\n' "$(basename "$pdf")" "$(job_error)"; continue; }
  read -r n bad < <(python3 "$measure" check "$work/searchable.pdf" "$redacted" "$terms" "$work")
  printf '%-36s %4d redacted %4d with ink beside the box\n' "$(basename "$pdf")" "$n" "$bad"
  total=$((total + n)) left=$((left + bad)) files=$((files + 1))
done
echo "files with text: $files; places redacted: $total; ink beside the box: $left"
