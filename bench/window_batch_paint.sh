#!/usr/bin/env bash
# The page's input-to-paint in the real window, idle and while a batch of 1,000
# Compress jobs runs: 1,000 one-page PDFs (10 of them damaged) are chosen in
# the open dialog as a person does (Ctrl+L to the folder, Ctrl+A, Return), then
# Start; the pointer goes on and off the header's gear, whose hover paints its
# background, and window_input_paint times each move to the frame that shows
# it. Runs on a private display at the window's usual 1100 x 720; prints the
# median, 95th percentile and largest time of each phase, how many samples the
# batch gave, and whether the program lived.
#   bench/window_batch_paint.sh [PROGRAM] [IDLE_ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prog=$(readlink -f "${1:-$here/build/velk-pdf-toolkit}")
idle_rounds=${2:-20}
[ -x "$prog" ] || { echo "no program at $prog (build first)" >&2; exit 1; }

if [ "${VELK_BENCH_ON_DISPLAY:-}" != 1 ]; then
  exec env VELK_BENCH_ON_DISPLAY=1 "$here/tests/shell/with_display.sh" "$0" "$prog" "$idle_rounds"
fi

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cc -O2 -o "$work/probe" "$here/bench/window_input_paint.c" -lX11
mkdir -p "$work"/{home,config,data,runtime} && chmod 700 "$work/runtime"
node -e '
const fs = require("fs");
const [dir] = process.argv.slice(1);
fs.mkdirSync(dir, { recursive: true });
const objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"];
let body = "%PDF-1.4\n";
const offsets = objects.map((o, i) => { const at = Buffer.byteLength(body); body += `${i + 1} 0 obj\n${o}\nendobj\n`; return at; });
const xref = Buffer.byteLength(body);
body += `xref\n0 4\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("");
body += `trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
for (let i = 0; i < 1000; i++)
  fs.writeFileSync(`${dir}/scan-${String(i).padStart(4, "0")}.pdf`, i % 100 === 50 ? "%PDF-1.4\n1 0 obj\n<<" : body);
' "$work/home/batch"

HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1 \
  "$prog" >"$work/program.log" 2>&1 &
pid=$!
# Asks again until the command succeeds; the limit only ends a hang.
retry() {
  local end=$((SECONDS + 120))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || { echo "gave up waiting for: $*" >&2; exit 1; }
    sleep 0.2
  done
}
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
# The colour of a pixel of a window, as ImageMagick writes it.
colour() {
  import -silent -window "$1" "$work/shot.png" 2>/dev/null &&
    convert "$work/shot.png" -crop "1x1+$2+$3" -depth 8 txt:- | grep -oi '#[0-9a-f]\{6\}' | head -1 | tr a-f A-F
}
drawn() { [ "$(colour "$(window '^Velk PDF Toolkit$')" 400 47)" = "#D5DEE9" ]; }
retry shown '^Velk PDF Toolkit$'
win=$(window '^Velk PDF Toolkit$')
retry drawn
sleep 1
xdotool mousemove --window "$win" 593 215 click 1   # the Compress card
sleep 1
xdotool mousemove --window "$win" 480 368 click 1   # Browse files
retry shown '^Open$'
dialog=$(window '^Open$')
xdotool windowfocus --sync "$dialog"
sleep 1
xdotool key --clearmodifiers ctrl+l
sleep 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$work/home/batch/"
sleep 1
xdotool key Delete Return
sleep 2
xdotool mousemove --window "$dialog" 300 129 click 1
xdotool key ctrl+a Return
retry gone '^Open$'
sleep 2

gear="1066 24 1051 24 560 24"
"$work/probe" "$win" $gear "$idle_rounds" >"$work/idle.txt"

outputs="$work/home/Documents/Velk Tools Output"
written() { find "$outputs" -name '*.pdf' 2>/dev/null | wc -l; }
xdotool mousemove --window "$win" 801 364 click 1   # Skip to Start
xdotool key Return
: >"$work/batch.txt"
while [ "$(written)" -lt 990 ] && kill -0 "$pid" 2>/dev/null; do
  "$work/probe" "$win" $gear 1 >>"$work/batch.txt" || break
done
lived=yes
kill -0 "$pid" 2>/dev/null || lived=no

summary() {
  python3 - "$1" "$2" <<'PY'
import statistics, sys
name, path = sys.argv[1], sys.argv[2]
times = sorted(float(l.split()[1]) for l in open(path) if l.strip() and float(l.split()[1]) >= 0)
lost = sum(1 for l in open(path) if l.strip() and float(l.split()[1]) < 0)
if not times:
    print(f"{name}: no samples"); sys.exit()
p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
print(f"{name}: {len(times)} moves, median {statistics.median(times):.1f} ms, 95th {p95:.1f} ms, largest {times[-1]:.1f} ms"
      + (f", {lost} not painted within 10 s" if lost else ""))
PY
}
summary "idle input-to-paint" "$work/idle.txt"
summary "input-to-paint during the batch" "$work/batch.txt"
echo "outputs written: $(written) of 990; program lived: $lived"
