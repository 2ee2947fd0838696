#!/usr/bin/env python3
"""Runs odd and damaged inputs through every tool of velk-invoke and reports
what each run left: the answer, files in the output folder and in TMPDIR,
inputs changed, and whether the bare engine reads the input.

   odd_inputs_sweep.py WORK [img,vid,doc,pdf] [NAME_PART]

Inputs are generated into WORK/in with ImageMagick, ffmpeg, LibreOffice,
ps2pdf and qpdf; results go to WORK/results.jsonl, a table of counts by tool
and outcome to stdout. Uses build/velk-invoke beside this checkout, or
$VELK_INVOKE: point that at a copy when the build may relink meanwhile.
"""
import collections
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
INVOKE = os.environ.get("VELK_INVOKE", os.path.join(HERE, "..", "..", "build", "velk-invoke"))

MAKE = {
    'img': r'''C=convert
B="-size 64x48 gradient:red-blue"
$C $B -depth 16 png16.png
$C $B -colors 16 -transparent red PNG8:palette_trns.png
$C $B -colorspace gray -alpha set -channel A -evaluate set 50% +channel PNG32:tmp.png; $C tmp.png -type GrayscaleAlpha gray_alpha.png; rm tmp.png
$C $B -interlace PNG interlaced.png
$C $B -colorspace gray gray8.png
$C $B -colorspace gray -depth 16 gray16.png
$C -size 1x1 xc:red one_px.png
ffmpeg -v error -f lavfi -i testsrc=s=64x48:d=0.5:r=4 -plays 0 -f apng apng.png
$C $B -colorspace cmyk cmyk.jpg
$C $B -interlace JPEG progressive.jpg
$C -size 60x40 gradient:red-blue -strip base.jpg
python3 - <<'PY2'
import struct
base = open('base.jpg', 'rb').read()
for o in range(1, 9):
    tiff = b'MM\x00\x2a' + struct.pack('>I', 8) + struct.pack('>H', 1) + struct.pack('>HHIHH', 0x0112, 3, 1, o, 0) + struct.pack('>I', 0)
    app1 = b'Exif\0\0' + tiff
    open(f'exif_o{o}.jpg', 'wb').write(base[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + base[2:])
PY2
rm base.jpg
$C $B -colorspace gray gray.jpg
$C $B -compress lzw lzw.tif
$C $B -depth 16 tiff16.tif
$C $B -colorspace cmyk cmyk.tif
$C $B $B -adjoin multipage.tif
$C $B -compress jpeg jpegcomp.tif
$C $B -type bilevel -compress group4 g4.tif
$C $B -compress zip -define tiff:predictor=2 zip_pred.tif
$C $B -alpha set -channel A -evaluate set 50% +channel rgba.tif
$C $B -compress rle -colors 200 BMP3:rle8.bmp
$C $B -define bmp:subtype=RGB565 bmp16.bmp
$C $B BMP3:bmp3.bmp
$C $B -alpha set BMP:bmp32.bmp
$C $B -colors 2 -type palette BMP3:bmp1.bmp
python3 - <<'PY'
import struct
w,h=4,3
row=b''.join(bytes([0,0,255]) for _ in range(w)); row+=b'\0'*((4-len(row)%4)%4)
data=row*h
hdr=struct.pack('<2sIHHI',b'BM',54+len(data),0,0,54)+struct.pack('<IiiHHIIiiII',40,w,-h,1,24,0,len(data),2835,2835,0,0)
open('topdown.bmp','wb').write(hdr+data)
PY
$C -delay 20 -size 32x32 xc:red xc:green xc:blue -loop 0 anim.gif
$C $B -transparent red -colors 32 trans.gif
$C $B -define webp:lossless=true lossless.webp
$C $B -quality 70 lossy.webp
$C $B -alpha set -channel A -evaluate set 50% +channel alpha.webp
$C -delay 20 -size 32x32 xc:red xc:green xc:blue -loop 0 anim.webp
$C $B avif.avif
$C $B -alpha set -channel A -evaluate set 50% +channel alpha.avif
$C $B heic.heic
cat > vector.svg <<'S'
<svg xmlns="http://www.w3.org/2000/svg" width="100" height="80"><rect width="100" height="80" fill="orange"/><circle cx="50" cy="40" r="30" fill="blue"/></svg>
S
$C $B -define icon:auto-resize=48,32,16 multi.ico
$C -size 256x256 gradient:red-blue -define icon:format=png png256.ico
: > zero.png; : > zero.jpg; : > zero.webp; : > zero.gif; : > zero.tif
for f in png16.png interlaced.png progressive.jpg cmyk.jpg lzw.tif anim.gif lossless.webp avif.avif heic.heic bmp3.bmp multi.ico; do
  s=$(stat -c %s $f); head -c $((s/2)) $f > trunc_${f}; done
cp progressive.jpg jpeg_named.png
cp interlaced.png png_named.jpg
echo "this is not a picture" > text.jpg
python3 - <<'PY'
import struct,zlib
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
ihdr=struct.pack('>IIBBBBB',100000,100000,8,2,0,0,0)
raw=zlib.compress(b'\0'*(300001)*2)
open('huge_dims.png','wb').write(b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',ihdr)+chunk(b'IDAT',raw)+chunk(b'IEND',b''))
PY
$C -size 8000x8000 xc:white -quality 10 big_white.jpg
ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames 1 -pix_fmt yuv420p -c:v mjpeg -strict -2 yuv_ffmpeg.jpg
ffmpeg -v error -f lavfi -i testsrc=s=65x49 -frames 1 odd_ffmpeg.png
ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames 1 -pix_fmt rgb48be rgb48.png
ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames 1 -pix_fmt pal8 pal8.png
ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames 1 ffmpeg.tif
ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames 1 -pix_fmt gray16le gray16_ffmpeg.tif
$C $B -type palette pal.tif
$C $B -colorspace YCbCr -compress jpeg -sampling-factor 2x2 ycbcr.tif
$C $B -colors 8 -depth 4 PNG8:depth4.png
$C $B -monochrome mono.png
''',
    'vid': r'''F="ffmpeg -v error -y"
T="-f lavfi -i testsrc=s=320x240:r=25:d=2"
A="-f lavfi -i sine=f=440:d=2"
$F $T $A -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest plain.mp4
$F -f lavfi -i testsrc=s=1x1:r=10:d=1 -c:v ffv1 one_px.mkv
$F -f lavfi -i testsrc=s=2x2:r=10:d=1 -c:v libx264 -pix_fmt yuv444p tiny2.mp4
$F -f lavfi -i testsrc=s=641x479:r=25:d=1 -c:v ffv1 odd_641.mkv
$F -f lavfi -i testsrc=s=641x479:r=25:d=1 -c:v mpeg4 odd_641.avi
$F -f lavfi -i "testsrc=s=320x240:r=30:d=2,setpts='if(lt(N,20),N/30,N/10)/TB'" -c:v libx264 -pix_fmt yuv420p -fps_mode vfr vfr.mkv
$F $A -c:a libmp3lame audio.mp3
$F $A -c:a aac audio.m4a
$F $A audio.wav
$F $A -c:a flac audio.flac
$F $A -c:a libopus audio.opus
$F $A -c:a libvorbis audio.ogg
$F $T -c:v libx264 -pix_fmt yuv420p noaudio.mp4
$F -i noaudio.mp4 -c copy -metadata:s:v:0 rotate=90 rot90.mp4
$F $T $A -c:v libvpx -b:v 300k -c:a libvorbis -shortest vp8.webm
$F $T $A -c:v libvpx-vp9 -b:v 300k -c:a libopus -shortest vp9.webm
$F $T $A -c:v prores -c:a pcm_s16le -shortest prores.mov
$F $T $A -c:v mjpeg -c:a pcm_s16le -shortest mjpeg.avi
$F $T $A -c:v flv1 -c:a libmp3lame -ar 44100 -shortest flv1.flv
$F $T $A -c:v mpeg2video -c:a mp2 -shortest mpeg2.mpg
$F $T $A -c:v mpeg2video -c:a mp2 -shortest -f mpegts ts.ts
$F $T -c:v libx264 -pix_fmt yuv422p10le hi10.mkv
$F $T -c:v libx265 -pix_fmt yuv420p hevc.mp4 2>/dev/null || true
$F $T -c:v libaom-av1 -cpu-used 8 -b:v 200k av1.mkv 2>/dev/null || true
$F $T -c:v libx264 -pix_fmt yuv420p -vf format=yuv420p -movflags +faststart faststart.mp4
$F $T -f lavfi -i sine=f=440:d=2 -f lavfi -i sine=f=880:d=2 -map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:a aac two_audio.mkv
$F $T -c:v libx264 -pix_fmt yuv420p -an -vf setsar=2/1 anamorphic.mp4
$F -f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:d=2:sample_rate=8000 -ac 1 -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 6 six_ch.mp4 2>/dev/null || true
$F $T -c:v libx264 -pix_fmt yuv420p -r 60000/1001 ntsc.mp4
$F $T -c:v gif anim.gif
s=$(stat -c %s plain.mp4); head -c $((s/2)) plain.mp4 > trunc.mp4
s=$(stat -c %s vp9.webm); head -c $((s/2)) vp9.webm > trunc.webm
s=$(stat -c %s mjpeg.avi); head -c $((s/3)) mjpeg.avi > trunc.avi
: > zero.mp4
head -c 4096 /dev/urandom > random.mkv
cp plain.mp4 wrong_ext.mkv
cp audio.mp3 mp3_as.mp4
$F $T -c:v libx264 -pix_fmt yuv420p -t 0.04 one_frame.mp4
$F $T -c:v libx264 -pix_fmt yuv420p -vf "pad=iw:ih+1" -t 1 oddh.mkv 2>/dev/null || $F -f lavfi -i testsrc=s=320x241:r=25:d=1 -c:v ffv1 oddh.mkv
''',
    'doc': r'''cat > plain.md <<'M'
# Title

Some *text* with ünïcödé and a table:

| a | b |
|---|---|
| 1 | 2 |
M
printf '<html><body><h1>Hi</h1><p>caf\xc3\xa9</p><table><tr><td>1</td><td>2</td></tr></table></body></html>' > page.html
printf 'a,b,c\n1,2,3\ncaf\xc3\xa9,"x,y",5\n' > utf8.csv
printf '\xef\xbb\xbfa,b,c\n1,2,3\ncaf\xc3\xa9,x,5\n' > utf8bom.csv
printf 'a,b,c\n1,2,3\ncaf\xc3\xa9,x,5\n' | iconv -f utf-8 -t utf-16 > utf16bom.csv
printf 'a;b;c\n1;2;3\ncaf\xe9;x;5\n' > latin1_semicolon.csv
: > empty.csv
printf 'a\tb\n1\t2\n' > tabs.csv
printf 'only one line no newline' > oneline.csv
printf '{\\rtf1\\ansi{\\fonttbl\\f0 Times;}\\f0 Hello RTF caf\\'"'"'e9.\\par}' > plain.rtf
printf 'Plain text caf\xc3\xa9\n' > plain.txt
cp plain.md md_named.txt
soffice --headless --convert-to docx plain.md >/dev/null 2>&1 || true
soffice --headless --convert-to docx --infilter=HTML page.html >/dev/null 2>&1 ; mv page.docx plain.docx 2>/dev/null
soffice --headless --convert-to odt page.html >/dev/null 2>&1; mv page.odt plain.odt 2>/dev/null
soffice --headless --convert-to xlsx utf8.csv >/dev/null 2>&1; mv utf8.xlsx plain.xlsx
soffice --headless --convert-to ods utf8.csv >/dev/null 2>&1; mv utf8.ods plain.ods
soffice --headless --convert-to pptx page.html >/dev/null 2>&1 || true
python3 - <<'PY2'
import re, zipfile
z = zipfile.ZipFile('plain.xlsx')
def write(name, change):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as o:
        for n in z.namelist():
            d = z.read(n)
            if n == 'xl/worksheets/sheet1.xml': d = change(d.decode()).encode()
            o.writestr(n, d)
write('empty_sheet.xlsx', lambda s: re.sub(r'<sheetData>.*</sheetData>', '<sheetData/>', s, flags=re.S))
write('million_claim.xlsx', lambda s: re.sub(r'<dimension ref="[^"]*"/>', '<dimension ref="A1:XFD1048576"/>', s))
write('far_cell.xlsx', lambda s: s.replace('</sheetData>', '<row r="1048576"><c r="XFD1048576" t="n"><v>7</v></c></row></sheetData>'))
for name in ('notoffice.docx', 'notoffice.xlsx'):
    with zipfile.ZipFile(name, 'w') as o: o.writestr('hello.txt', 'hi')
PY2
cp plain.docx plain_named.odt; echo garbage > garbage.docx; : > zero.docx; head -c 2000 plain.docx > trunc.docx
''',
    'pdf': r'''printf '%%!PS\n/Helvetica findfont 24 scalefont setfont\n1 1 3 { 72 700 moveto (Page ) show 3 string cvs show showpage } for\n' > p.ps
ps2pdf p.ps base.pdf; rm p.ps
qpdf --object-streams=generate base.pdf objstm.pdf
qpdf --linearize base.pdf linear.pdf
qpdf --encrypt "" owner 256 -- base.pdf enc_empty.pdf
qpdf --encrypt user owner 256 -- base.pdf enc_user.pdf
qpdf --allow-weak-crypto --encrypt "" owner 128 -- base.pdf enc_rc4.pdf
qpdf --qdf base.pdf qdf.pdf
python3 - <<'PY'
d=open('base.pdf','rb').read()
i=d.rfind(b'startxref')
open('bad_startxref.pdf','wb').write(d[:i]+b'startxref\n999999\n%%EOF\n')
j=d.find(b'xref')
open('bad_xref.pdf','wb').write(d[:j]+d[j:].replace(b' n \n',b' x \n',3).replace(b'0000000',b'9999999',2))
open('trunc.pdf','wb').write(d[:len(d)//2])
open('noeof.pdf','wb').write(d[:d.rfind(b'%%EOF')])
open('junk_before.pdf','wb').write(b'JUNKJUNK'*100+d)
PY
: > zero.pdf
echo "not a pdf" > text.pdf
cp base.pdf pdf_named.txt
qpdf --empty --pages base.pdf 1 -- one_page.pdf
''',
}

JOBS = {
    "img": [("image", {"format": "png"}), ("image", {"format": "jpg"}), ("image", {"format": "webp"}),
            ("pdf", {"op": "fromImages"}), ("cmd:image_data_url", None)],
    "vid": [("video", {"format": "mp4"}), ("video", {"format": "mp3"}), ("video", {"format": "gif"}),
            ("compress", {"mode": {"kind": "quality", "level": "medium"}}), ("cmd:probe_media", None)],
    "doc": [("docs", {"format": "pdf"}), ("docs", {"format": "docx"}), ("docs", {"format": "xlsx"}),
            ("docs", {"format": "md"})],
    "pdf": [("pdf", {"op": "compress", "level": "medium"}), ("pdf", {"op": "split", "mode": {"kind": "every"}}),
            ("pdf", {"op": "toImages", "format": "png", "dpi": 150}), ("pdf", {"op": "repair"}),
            ("pdf", {"op": "unlock", "password": ""}), ("docs", {"format": "docx"}),
            ("cmd:pdf_page_count", None), ("cmd:pdf_thumbnails", None)],
}
BARE = {"img": ["identify"], "vid": ["ffprobe", "-v", "error", "-show_format"], "pdf": ["qpdf", "--show-npages"],
        "doc": None}


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None


def bare_reads(kind, path):
    if not BARE[kind]:
        return None
    r = subprocess.run(["timeout", "60"] + BARE[kind] + [path], capture_output=True)
    return r.returncode == 0


def run(work, cmd, args):
    base = tempfile.mkdtemp(prefix="run-", dir=work)
    tmp, out = os.path.join(base, "tmp"), os.path.join(base, "out")
    os.makedirs(tmp)
    os.makedirs(out)
    if cmd == "enqueue_jobs":
        args = dict(args, outputDir=out)
    env = dict(os.environ, TMPDIR=tmp, XDG_CONFIG_HOME=base + "/cfg", XDG_DATA_HOME=base + "/data",
               VELK_MODELS_DIR=base + "/models")
    inputs = args.get("inputs") or [args["path"]]
    before = {p: digest(p) for p in inputs}
    argv = [INVOKE] + (["--wait"] if cmd == "enqueue_jobs" else []) + [cmd, json.dumps(args)]
    r = subprocess.run(["timeout", "120"] + argv, capture_output=True, text=True, env=env)
    lines = r.stdout.splitlines()
    rec = {"exit": r.returncode, "answer": lines[0][:400] if lines else "", "stderr": r.stderr[-400:]}
    if cmd == "enqueue_jobs" and len(lines) > 1:
        status = json.loads(lines[1])[0]["status"]
        rec.update(state=status.get("state"), error=status.get("error"))
    rec["left_out"] = sorted(os.listdir(out))
    rec["left_tmp"] = sorted(os.path.relpath(p, tmp) for p in glob.glob(tmp + "/**", recursive=True) if p != tmp + "/")
    rec["changed_inputs"] = [p for p, d in before.items() if digest(p) != d]
    shutil.rmtree(base, ignore_errors=True)
    return rec


def outcome(rec):
    if rec["exit"] == 124:
        return "timeout"
    if rec["exit"] not in (0, 1):
        return "crash"
    return "ok" if rec["exit"] == 0 and rec.get("state") in (None, "done") else "refused"


def main():
    work = os.path.abspath(sys.argv[1])
    kinds = sys.argv[2].split(",") if len(sys.argv) > 2 else list(MAKE)
    only = sys.argv[3] if len(sys.argv) > 3 else ""
    counts = collections.Counter()
    with open(os.path.join(work, "results.jsonl"), "a") as results:
        for kind in kinds:
            folder = os.path.join(work, "in", kind)
            if not os.path.isdir(folder):
                os.makedirs(folder)
                subprocess.run(["bash", "-c", MAKE[kind]], cwd=folder, stdout=subprocess.DEVNULL)
            for path in sorted(p for p in glob.glob(folder + "/*") if only in os.path.basename(p)):
                reads = bare_reads(kind, path)
                for tool, options in JOBS[kind]:
                    if tool.startswith("cmd:"):
                        args = {"path": path, **({"width": 100} if tool == "cmd:pdf_thumbnails" else {})}
                        rec = run(work, tool[4:], args)
                    else:
                        rec = run(work, "enqueue_jobs", {"tool": tool, "inputs": [path], "options": options})
                    rec.update(kind=kind, input=os.path.basename(path), tool=tool, options=options, bare_reads=reads)
                    results.write(json.dumps(rec) + "\n")
                    results.flush()
                    result = outcome(rec)
                    counts[(kind, tool, result)] += 1
                    flags = [f for f, bad in (("left in output", result != "ok" and rec["left_out"]),
                                              ("left in TMPDIR", rec["left_tmp"]),
                                              ("input changed", rec["changed_inputs"]),
                                              ("engine reads it", result != "ok" and reads)) if bad]
                    if result != "ok" or flags:
                        print(kind, rec["input"], tool, json.dumps(options), result,
                              (rec.get("error") or rec["answer"])[:160], flags, flush=True)
    for (kind, tool, result), n in sorted(counts.items()):
        print(f"{kind:4} {tool:22} {result:8} {n}")


if __name__ == "__main__":
    main()
