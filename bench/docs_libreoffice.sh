#!/bin/bash
# A batch of Word and OpenDocument files to PDF: the "docs" jobs of one
# velk-invoke (one job per file, in the job slots) beside two bare peers,
# all pinned to the same 4 cores, taking turns:
#   per file   one soffice per file with a fresh profile, four at a time: the
#              same LibreOffice work the program asks for;
#   per quarter  four soffice side by side, each with its own fresh profile
#              and a quarter of the files (LibreOffice starts once per process);
#   one run    one soffice given all the files.
# Prints the medians, the program's ratio to each peer and the load, and
# checks that the program and the peers made the same PDFs (one per file,
# same page counts, same text).
#
#   bench/docs_libreoffice.sh [BUILD_DIR] [FILES] [ROUNDS]   (default: build, 16, 3)
#
# The files are made here: flat OpenDocument text written from generated
# text (headings, paragraphs, a table and a picture in every chapter, 2 to 17
# chapters), turned by LibreOffice into .docx (half), .odt and .doc.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
files=${2:-16}
rounds=${3:-3}
cores=${CORES:-0-3}
soffice=$(command -v soffice || echo /usr/lib/libreoffice/program/soffice)
[ -x "$soffice" ] || { echo "no LibreOffice" >&2; exit 1; }
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/src" "$work/in"
# The program's slots: four, as the four bare processes (the automatic count
# is at most four; a machine with fewer than eight processors gives fewer).
mkdir -p "$XDG_CONFIG_HOME/com.zurozovad.pdf"
printf '{\n  "parallelJobs": 4,\n  "hardwareEncoding": false\n}' > "$XDG_CONFIG_HOME/com.zurozovad.pdf/app.json"

python3 - "$work/src" "$files" <<'PY'
import base64, random, struct, sys, zlib
out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ("the quick brown fox jumps over lazy dog report quarter sales region total budget plan review "
         "customer order invoice market growth team project schedule result figure table summary").split()

def png(w, h, seed):
    raw = b"".join(b"\0" + b"".join(bytes(((x * 7 + y * 3 + seed * 40) % 256, (x * 2 + seed * 90) % 256, (y * 5) % 256))
                                     for x in range(w)) for y in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

def sentence():
    s = " ".join(rng.choice(words) for _ in range(rng.randint(8, 20)))
    return s[0].upper() + s[1:] + "."

head = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
"""
for i in range(count):
    parts = [head]
    for c in range(2 + (i * 5) % 16):
        parts.append(f'<text:h text:outline-level="1">Chapter {c + 1} of document {i + 1}</text:h>\n')
        for _ in range(rng.randint(4, 9)):
            parts.append("<text:p>" + " ".join(sentence() for _ in range(rng.randint(3, 7))) + "</text:p>\n")
        cols = rng.randint(3, 5)
        parts.append(f'<table:table table:name="T{c}"><table:table-column table:number-columns-repeated="{cols}"/>\n')
        for r in range(rng.randint(4, 12)):
            cells = "".join(f"<table:table-cell><text:p>{rng.choice(words) if r == 0 else rng.randint(1, 99999)}</text:p></table:table-cell>"
                            for _ in range(cols))
            parts.append(f"<table:table-row>{cells}</table:table-row>\n")
        parts.append("</table:table>\n")
        picture = base64.b64encode(png(160 + 40 * (c % 3), 90 + 30 * (i % 3), i + c)).decode()
        parts.append('<text:p><draw:frame draw:name="P%d" text:anchor-type="as-char" svg:width="8cm" svg:height="4.5cm">'
                     '<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame></text:p>\n'
                     % (c, picture))
    parts.append("</office:text></office:body></office:document>\n")
    with open(f"{out}/doc{i + 1:02d}.fodt", "w") as f:
        f.write("".join(parts))
PY

# .docx for half the files, .odt and .doc for a quarter each, each target in
# one soffice run.
convert_to() {  # target filter files...
  local target=$1 filter=$2
  shift 2
  [ $# -gt 0 ] || return 0
  "$soffice" "-env:UserInstallation=file://$work/make-profile" --headless --norestore --nolockcheck --nodefault \
    --convert-to "$target:$filter" --outdir "$work/in" "$@" > /dev/null 2>&1
}
docx=() odt=() doc=()
for f in "$work"/src/*.fodt; do
  n=$(basename "$f" .fodt); n=${n#doc}; n=$((10#$n))
  case $((n % 4)) in 0) doc+=("$f") ;; 1) odt+=("$f") ;; *) docx+=("$f") ;; esac
done
convert_to docx "MS Word 2007 XML" "${docx[@]}"
convert_to odt "writer8" "${odt[@]}"
convert_to doc "MS Word 97" "${doc[@]}"
rm -rf "$work/make-profile"
inputs=("$work"/in/*)
[ "${#inputs[@]}" -eq "$files" ] || { echo "made ${#inputs[@]} of $files files" >&2; exit 1; }

velk() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  local list
  list=$(printf '"%s",' "${inputs[@]}")
  taskset -c "$cores" "$invoke" --wait enqueue_jobs \
    "{\"tool\":\"docs\",\"inputs\":[${list%,}],\"options\":{\"format\":\"pdf\"},\"outputDir\":\"$work/out\"}" \
    > "$work/velk.json"
  [ "$(grep -o '"state":"done"' "$work/velk.json" | wc -l)" -ge "$files" ] || { echo "a job did not finish" >&2; exit 1; }
}
soffice_pdf() {  # profile outdir files...
  local profile=$1 out=$2
  shift 2
  taskset -c "$cores" "$soffice" "-env:UserInstallation=file://$profile" --headless --norestore --nolockcheck \
    --nodefault --convert-to pdf --outdir "$out" "$@" > /dev/null 2>&1
}
per_file() {
  rm -rf "$work/file" "$work"/file-profile-*; mkdir -p "$work/file"
  local i running=0
  for ((i = 0; i < files; i++)); do
    if [ "$running" -ge 4 ]; then wait -n || true; running=$((running - 1)); fi
    soffice_pdf "$work/file-profile-$i" "$work/file" "${inputs[$i]}" &
    running=$((running + 1))
  done
  wait
}
per_quarter() {
  rm -rf "$work/quarter" "$work"/quarter-profile-*; mkdir -p "$work/quarter"
  local k
  for k in 0 1 2 3; do
    local mine=() i
    for ((i = k; i < files; i += 4)); do mine+=("${inputs[$i]}"); done
    soffice_pdf "$work/quarter-profile-$k" "$work/quarter" "${mine[@]}" &
  done
  wait
}
one_run() {
  rm -rf "$work/one" "$work/one-profile"; mkdir -p "$work/one"
  soffice_pdf "$work/one-profile" "$work/one" "${inputs[@]}"
}

printf '%d files (%s), %d rounds, cores %s; load before: %s\n' "$files" \
  "$(cd "$work/in" && du -ch -- * | tail -1 | cut -f1)" "$rounds" "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
f=(); q=(); v=(); o=()
for _ in $(seq 1 "$rounds"); do
  f+=("$(timed per_file)"); v+=("$(timed velk)"); q+=("$(timed per_quarter)"); o+=("$(timed one_run)")
done
for path in "${inputs[@]}"; do
  n=$(basename "${path%.*}")
  pages() { pdfinfo "$1/$n.pdf" 2>/dev/null | awk '/^Pages:/{print $2}'; }
  pv=$(pages "$work/out"); pf=$(pages "$work/file"); pq=$(pages "$work/quarter")
  [ -n "$pv" ] && [ "$pv" = "$pf" ] && [ "$pv" = "$pq" ] ||
    echo "warning: $n.pdf has ${pv:-no} pages from the program, ${pf:-no} and ${pq:-no} bare" >&2
  [ "$(pdftotext "$work/out/$n.pdf" - 2>/dev/null | md5sum)" = "$(pdftotext "$work/quarter/$n.pdf" - 2>/dev/null | md5sum)" ] ||
    echo "warning: $n.pdf's text differs between the program and bare soffice" >&2
done
fm=$(printf '%s\n' "${f[@]}" | median)
qm=$(printf '%s\n' "${q[@]}" | median)
vm=$(printf '%s\n' "${v[@]}" | median)
om=$(printf '%s\n' "${o[@]}" | median)
awk -v f="$fm" -v q="$qm" -v v="$vm" -v o="$om" -v n="$files" 'BEGIN{
  printf "%d documents -> PDF   velk %8.2f s\n", n, v
  printf "  bare, one soffice per file, 4 at a time  %8.2f s   ratio %.3f\n", f, v / f
  printf "  bare, 4 soffice with a quarter each      %8.2f s   ratio %.3f\n", q, v / q
  printf "  bare, one soffice given all              %8.2f s   ratio %.3f\n", o, v / o }'
echo "rounds per file: ${f[*]}   velk: ${v[*]}   per quarter: ${q[*]}   one run: ${o[*]}; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
