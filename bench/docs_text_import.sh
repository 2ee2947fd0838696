#!/bin/bash
# Reading big text files: a CSV of short fields (20 MB and 200 MB, Windows-
# 1252, ";" separated) to XLSX, and a 10 MB plain text to Word, each as a
# "docs" job (velk-invoke) beside LibreOffice's own import and export of the
# same file (soffice --convert-to), taking turns. Prints the wall time and
# the peak memory of each whole process tree (bench/mem_tree.py: summed
# RSS), and the ratios program / LibreOffice. The 200 MB CSV holds more cells
# than an XLSX of the program holds (5,000,000): its row shows what the
# refusal costs, which comes as the file's fields are counted while it
# streams, before it is read whole ("refused"), beside LibreOffice, which
# imports what fits in a sheet.
#
#   bench/docs_text_import.sh [BUILD_DIR] [ROUNDS]     (default: build, 1)
#
# Heavy: run it when the machine is quiet. SIZES=20 skips the 200 MB file.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
rounds=${2:-1}
sizes=${SIZES:-20 200}
soffice=$(command -v soffice || echo /usr/lib/libreoffice/program/soffice)
[ -x "$soffice" ] || { echo "no LibreOffice" >&2; exit 1; }
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/in"

# Short fields as exported tables hold them: ids, small numbers, decimals
# with a comma in a ";" file, short words with western letters.
python3 - "$work/in" $sizes <<'PY'
import random, sys
out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
rng = random.Random(5)
words = ["Köln", "Zürich", "café", "naïve", "Ärger", "straße", "año", "red", "blue", "ok", "no", "x"]
for mb in sizes:
    target = mb * 1000 * 1000
    with open(f"{out}/short{mb}.csv", "w", encoding="cp1252", newline="\n") as f:
        f.write("id;qty;price;city;flag;code\n")
        size, i = 0, 0
        while size < target:
            line = f"{i};{rng.randint(0, 99)};{rng.randint(0, 999)},{rng.randint(0, 99):02d};{rng.choice(words)};{rng.choice('YN')};{rng.randint(0, 9)}\n"
            f.write(line)
            size += len(line)
            i += 1
sentences = ["Größere Übermaße ärgern naïve Cafés in Zürich und Köln.",
             "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.",
             "Sphinx of black quartz, judge my vow. How vexingly quick daft zebras jump!"]
with open(f"{out}/text10.txt", "w", encoding="utf-8") as f:
    size = 0
    while size < 10 * 1000 * 1000:
        para = " ".join(rng.choice(sentences) for _ in range(rng.randint(3, 9))) + "\n\n"
        f.write(para)
        size += len(para.encode())
PY

# "seconds peak-MB" of one command's process tree.
measure() {
  local t0 t1
  t0=$(now)
  python3 "$root/bench/mem_tree.py" "$work/mem" "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" -v m="$(cut -d' ' -f1 "$work/mem")" 'BEGIN{printf "%.2f %.0f\n", b-a, m/1024}'
}
velk_job() {  # input format
  fresh
  "$invoke" --wait enqueue_jobs \
    "{\"tool\":\"docs\",\"inputs\":[\"$1\"],\"options\":{\"format\":\"$2\"},\"outputDir\":\"$work/out\"}" \
    | grep -q -E '"state":"(done|failed)"' || { echo "the job on $1 did not end" >&2; exit 1; }
}
lo_import() {  # input filter-target [import-filter]
  rm -rf "$work/lo" && mkdir -p "$work/lo"
  "$soffice" "-env:UserInstallation=file://$work/profile" --headless --norestore ${3:+"--infilter=$3"} \
    --convert-to "$2" --outdir "$work/lo" "$1"
  [ -n "$(ls "$work/lo")" ] || { echo "LibreOffice made nothing of $1" >&2; exit 1; }
}
# LibreOffice's profile is made once, outside the measured runs.
lo_import "$work/in/text10.txt" odt > /dev/null 2>&1

row() {  # label input velk-format lo-target [lo-import-filter]
  local v l vt vm lt lm
  for _ in $(seq "$rounds"); do
    v=$(measure bash -c "$(declare -f fresh velk_job); invoke=$invoke work=$work velk_job '$2' '$3'")
    l=$(measure bash -c "$(declare -f lo_import); soffice=$soffice work=$work lo_import '$2' '$4' '${5:-}'")
  done
  read -r vt vm <<< "$v"
  read -r lt lm <<< "$l"
  awk -v n="$1" -v vt="$vt" -v vm="$vm" -v lt="$lt" -v lm="$lm" \
    'BEGIN{printf "%-26s velk %7.2f s %6d MB   LibreOffice %7.2f s %6d MB   ratio time %.2f memory %.2f\n", n, vt, vm, lt, lm, vt/lt, vm/lm}'
}

for mb in $sizes; do
  row "${mb} MB CSV -> XLSX" "$work/in/short$mb.csv" xlsx "xlsx:Calc MS Excel 2007 XML" "CSV:59,34,1"
done
row "10 MB text -> DOCX" "$work/in/text10.txt" docx "docx:MS Word 2007 XML"
