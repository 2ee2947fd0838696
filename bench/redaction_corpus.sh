#!/bin/bash
# Whether the words a redaction is given are gone everywhere from real PDFs.
# For every PDF of the corpus (CORPUS, default ../shared/corpus/pdf): up to
# four words of its text and one phrase of two words (words broken at a
# line's end among them, as the text reads) are redacted ("redact"); a term is
# gone when the job is done and neither the output's text nor its bytes
# (decompressed) hold it. Prints per file the terms, those gone, the job's
# outcome and the notes it tells with its result, and the totals. (A word that is also a PDF name, as "DeviceRGB",
# stays in the bytes of any PDF with a picture.)
#
#   bench/redaction_corpus.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
for tool in pdftotext qpdf python3; do
  command -v "$tool" > /dev/null || { echo "$tool is needed (poppler-utils, qpdf, python3)" >&2; exit 1; }
done
corpus=${CORPUS:-$root/../shared/corpus/pdf}
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
total=0 gone=0 files=0 failed=0 noted=0
for pdf in "$corpus"/*.pdf; do
  fresh
  cp "$pdf" "$work/in.pdf"
  rm -f "$work/in.txt"
  pdftotext -q "$work/in.pdf" "$work/in.txt" 2> /dev/null || : > "$work/in.txt"
  terms=$(python3 - "$work/in.txt" << 'EOF'
import json, re, sys
text = open(sys.argv[1], errors="replace").read() if len(sys.argv) > 1 else ""
words = [w for w in re.findall(r"[A-Za-z]{5,}", text)]
seen = []
for w in words:
    if w.lower() not in [s.lower() for s in seen]:
        seen.append(w)
step = max(1, len(seen) // 4)
terms = seen[::step][:4]
pairs = re.findall(r"\b([A-Za-z]{4,}) ([A-Za-z]{4,})\b", text)
if pairs:
    terms.append(" ".join(pairs[len(pairs) // 2]))
print(json.dumps(terms))
EOF
)
  name=$(basename "$pdf")
  [ "$terms" != "[]" ] || { printf '%-40s no text\n' "$name"; continue; }
  args=$(python3 -c 'import json,sys; print(json.dumps({"tool": "pdf", "options": {"op": "redact", "terms": json.loads(sys.argv[1])}, "outputDir": sys.argv[3], "inputs": [sys.argv[2]]}))' "$terms" "$work/in.pdf" "$work/out")
  "$invoke" --wait enqueue_jobs "$args" > "$work/job.txt" 2>&1 || true
  out="$work/out/in (redacted).pdf"
  n=$(python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])))' "$terms")
  files=$((files + 1)) total=$((total + n))
  if [ ! -f "$out" ]; then
    failed=$((failed + 1))
    printf '%-40s %d terms, job failed: %s\n' "$name" "$n" "$(grep -o '"error":"[^"]*"' "$work/job.txt" | head -1 | cut -c1-110)"
    continue
  fi
  pdftotext -q "$out" "$work/out.txt" 2> /dev/null || : > "$work/out.txt"
  qpdf --qdf --object-streams=disable --no-original-object-ids "$out" "$work/out.qdf" 2> /dev/null || cp "$out" "$work/out.qdf"
  ok=$(python3 - "$terms" "$work/out.txt" "$work/out.qdf" << 'EOF'
import json, sys
terms = json.loads(sys.argv[1])
text = " ".join(open(sys.argv[2], errors="replace").read().lower().split())
data = open(sys.argv[3], "rb").read().lower()
print(sum(1 for t in terms if t.lower() not in text and t.lower().encode() not in data))
EOF
)
  gone=$((gone + ok))
  told=$(python3 - "$work/job.txt" << 'EOF'
import json, sys
notes = []
for line in open(sys.argv[1], errors="replace"):
    try:
        jobs = json.loads(line)
    except ValueError:
        continue
    if isinstance(jobs, list):
        for j in jobs:
            if isinstance(j, dict):
                notes += j.get("status", {}).get("notes", [])
print("; ".join(notes))
EOF
)
  [ -z "$told" ] || noted=$((noted + 1))
  printf '%-40s %d terms, %d gone%s\n' "$name" "$n" "$ok" "${told:+ (told: $told)}"
done
echo "files with text: $files; terms: $total; gone everywhere: $gone; jobs failed: $failed; jobs with notes: $noted"
