#!/bin/bash
# Small files that expand to gigabytes, each converted as a job of its tool
# through velk-invoke while bench/mem_tree.py follows the memory of the whole
# process tree (the program and every engine it starts). Prints, per file, the
# peak RSS of the tree (sampled every 50 ms), the kernel's peak RSS of its
# largest process (LibreOffice, when it runs), the time (of the whole run, the
# program's start included: compare with the tiny picture's), and how the job
# ended (the plain error it gave, or done). Goal: no job's engines above their
# 1.5 GB limit together (however many PDF helpers run at once) by more than
# the watch's sampling lets them grow, a file stopped by a
# limit says which, and pictures whose header tells they cannot fit are
# refused under 64 MB and within a second of the start's time.
#
#   bench/hostile_memory.sh [BUILD_DIR]     (default: build)
#   ONLY=docx bench/hostile_memory.sh       (the cases whose name holds "docx")
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
export HOME="$work/home"
mkdir -p "$HOME"

python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

def stream(z, name, head, piece, count, tail):
    with z.open(name, "w", force_zip64=True) as f:
        f.write(head.encode())
        block = piece.encode() * 1000
        for _ in range(count // 1000):
            f.write(block)
        f.write(tail.encode())

# A Word document of about 1 GB of paragraphs.
with zipfile.ZipFile(f"{work}/paragraphs.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", f'<?xml version="1.0"?><Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="word/document.xml"/></Relationships>')
    stream(z, "word/document.xml", f'<?xml version="1.0"?><w:document xmlns:w="{W}"><w:body>',
           "<w:p><w:r><w:t>" + "All work and no play makes a dull document. " * 20 + "</w:t></w:r></w:p>",
           1_000_000, "</w:body></w:document>")

# A workbook whose one shared string of 1 MB fills 2,000 cells (2 GB of text).
def workbook(path, strings, rows):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        z.writestr("_rels/.rels", f'<?xml version="1.0"?><Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<?xml version="1.0"?><workbook xmlns="{S}" xmlns:r="{REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<?xml version="1.0"?><Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        z.writestr("xl/sharedStrings.xml", f'<?xml version="1.0"?><sst xmlns="{S}">' + "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>")
        z.writestr("xl/worksheets/sheet1.xml", f'<?xml version="1.0"?><worksheet xmlns="{S}"><sheetData>{rows}</sheetData></worksheet>')

workbook(f"{work}/shared.xlsx", ["x" * (1 << 20)],
         "".join(f'<row r="{r}">' + "".join(f'<c r="{c}{r}" t="s"><v>0</v></c>' for c in "ABCDEFGHIJ") + "</row>" for r in range(1, 201)))

# Workbooks whose one text of 16 MB and 24 MB is in one cell: LibreOffice
# needs about 1.5 GB for the first, over 2 GB for the second.
for mb in (16, 24):
    workbook(f"{work}/text{mb}.xlsx", ["x" * (mb << 20)], '<row r="1"><c r="A1" t="s"><v>0</v></c></row>')

# A text document whose one paragraph is 4 GB, packed into 4 MB.
with zipfile.ZipFile(f"{work}/bomb.odt", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
    z.writestr("META-INF/manifest.xml", '<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    stream(z, "content.xml", '<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text><text:p>',
           "a" * 4096, 1 << 20, "</text:p></office:text></office:body></office:document-content>")

# An OpenDocument spreadsheet whose 1 MB cell is repeated over 1,000 rows.
with zipfile.ZipFile(f"{work}/repeated.ods", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet", zipfile.ZIP_STORED)
    z.writestr("content.xml", '<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="S">'
               '<table:table-row table:number-rows-repeated="1000"><table:table-cell office:value-type="string"><text:p>' + "y" * (1 << 20) + '</text:p></table:table-cell></table:table-row>'
               '</table:table></office:spreadsheet></office:body></office:document-content>')

# An RTF of deeply nested groups.
with open(f"{work}/nested.rtf", "w") as f:
    f.write("{\\rtf1\\ansi " + "{\\b " * 200_000 + "deep" + "}" * 200_000 + "}")

# A TIFF of 136 bytes declaring 16000 x 16000 uncompressed RGB in one strip of 8 bytes.
import struct
ifd_end = 8 + 2 + 12 * 9 + 4
def short(tag, v): return struct.pack("<HHIHH", tag, 3, 1, v, 0)
def field(tag, kind, count, v): return struct.pack("<HHII", tag, kind, count, v)
tif = (b"II*\0" + struct.pack("<IH", 8, 9) + short(256, 16000) + short(257, 16000) + field(258, 3, 3, ifd_end) +
       short(259, 1) + short(262, 2) + field(273, 4, 1, ifd_end + 6) + short(277, 3) + short(278, 16000) +
       field(279, 4, 1, 8) + struct.pack("<I3H", 0, 8, 8, 8) + bytes(8))
open(f"{work}/declared.tif", "wb").write(tif)

# 24 pages (about 8 KB), each drawing a form that draws itself twice, halved:
# PDFium follows the loop until its memory runs out, on every page at once.
pdf, offsets = [b"%PDF-1.7\n"], []
def obj(body):
    offsets.append(sum(map(len, pdf)))
    pdf.append(f"{len(offsets)} 0 obj\n{body}\nendobj\n".encode())
form = "0 0 1 rg 10 10 100 100 re f q .5 0 0 .5 0 0 cm /F Do Q q .5 0 0 .5 306 306 cm /F Do Q"
obj("<< /Type /Catalog /Pages 2 0 R >>")
obj("<< /Type /Pages /Kids [" + " ".join(f"{3 + 3 * i} 0 R" for i in range(24)) + "] /Count 24 >>")
for i in range(24):
    page = 3 + 3 * i
    obj(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Resources << /XObject << /F {page + 2} 0 R >> >> /Contents {page + 1} 0 R >>")
    obj("<< /Length 5 >>\nstream\n/F Do\nendstream")
    obj(f"<< /Type /XObject /Subtype /Form /BBox [0 0 612 612] /Resources << /XObject << /F {page + 2} 0 R >> >> /Length {len(form)} >>\nstream\n{form}\nendstream")
xref = sum(map(len, pdf))
pdf.append(f"xref\n0 {len(offsets) + 1}\n0000000000 65535 f \n".encode())
pdf += [f"{o:010} 00000 n \n".encode() for o in offsets]
pdf.append(f"trailer\n<< /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())
open(f"{work}/forms.pdf", "wb").write(b"".join(pdf))
PY
# A sound PNG of 16000 x 16000 RGB zeros (0.75 MB, 768 MB decoded), and a tiny one.
python3 "$root/tests/support/png_of_zeros.py" 16000 16000 16000 "$work/zeros.png" rgb
python3 "$root/tests/support/png_of_zeros.py" 8 8 8 "$work/tiny.png" rgb

# One case: "<name> <input> <tool> <options JSON>"; the tool "thumbnails" is
# the page editor's command.
cases=(
  'shared-strings-xlsx-to-csv shared.xlsx docs {"format":"csv"}'
  'repeated-ods-to-csv repeated.ods docs {"format":"csv"}'
  'repeated-ods-to-xlsx repeated.ods docs {"format":"xlsx"}'
  'paragraphs-docx-to-pdf paragraphs.docx docs {"format":"pdf"}'
  'nested-rtf-to-pdf nested.rtf docs {"format":"pdf"}'
  'tiny-png-to-jpg tiny.png image {"format":"jpg"}'
  'declared-tiff-to-jpg declared.tif image {"format":"jpg"}'
  'zeros-png-to-jpg zeros.png image {"format":"jpg"}'
  'text16-xlsx-to-pdf text16.xlsx docs {"format":"pdf"}'
  'text24-xlsx-to-pdf text24.xlsx docs {"format":"pdf"}'
  'bomb-odt-to-pdf bomb.odt docs {"format":"pdf"}'
  'forms-pdf-to-images forms.pdf pdf {"op":"toImages","format":"png","dpi":150}'
  'forms-pdf-to-pdfa forms.pdf pdf {"op":"toPdfa"}'
  'forms-pdf-thumbnails forms.pdf thumbnails {}'
  'forms-pdf-compress forms.pdf pdf {"op":"compress","level":"high"}'
  'forms-pdf-ocr forms.pdf pdf {"op":"ocr","languages":["eng"]}'
)
printf '%-28s %10s %11s %9s  %s\n' case peak-MB max-one-MB seconds result
for c in "${cases[@]}"; do
  read -r name input tool options <<< "$c"
  [[ -z "${ONLY:-}" || "$name" == *"$ONLY"* ]] || continue
  fresh
  if [ "$tool" = thumbnails ]; then
    request=(pdf_thumbnails "{\"path\":\"$work/$input\",\"width\":200}")
  else
    request=(--wait enqueue_jobs \
      "{\"tool\":\"$tool\",\"inputs\":[\"$work/$input\"],\"options\":$options,\"outputDir\":\"$work/out\"}")
  fi
  t0=$(now)
  answer=$(python3 "$root/bench/mem_tree.py" "$work/peak" "$invoke" "${request[@]}" 2>&1 || true)
  t1=$(now)
  result=$(printf '%s' "$answer" | python3 -c 'import json, sys
lines = sys.stdin.read().strip().splitlines()
def error_in(o):
    if isinstance(o, dict):
        if "error" in o:
            return o["error"]
        o = list(o.values())
    if isinstance(o, list):
        for v in o:
            e = error_in(v)
            if e:
                return e
    return None
try:
    answer = json.loads(lines[-1])
    # A command that failed answers with its error text alone.
    print(answer if isinstance(answer, str) else error_in(answer) or "done")
except (ValueError, IndexError):
    print(lines[-1][-200:] if lines else "no answer")')
  read -r rss _ one < "$work/peak"
  printf '%-28s %10.0f %11.0f %9.1f  %s\n' "$name" "$(echo "$rss / 1024" | bc -l)" "$(echo "$one / 1024" | bc -l)" \
    "$(echo "$t1 - $t0" | bc -l)" "$result"
done
