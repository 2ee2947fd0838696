#!/usr/bin/env bash
# Start-up time of the desktop program against its floor, a bare WebKitGTK
# window showing a static page of the same size as the program's first page
# load: from launch to the window on screen and to the page painted in it
# (more than 16 colours on a grid of the window). The floor is measured twice:
# at WebKit's default acceleration policy and painting on the CPU like the
# program. Runs on a private display; the sides take turns in a rotating
# order, each start with empty cache and data folders; prints medians and the
# ratio of the painted times to each floor.
#   bench/window_start.sh [PROGRAM] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prog=$(readlink -f "${1:-$here/build/velk-pdf-toolkit}")
rounds=${2:-5}
[ -x "$prog" ] || { echo "no program at $prog (build first)" >&2; exit 1; }

if [ "${VELK_BENCH_ON_DISPLAY:-}" != 1 ]; then
  exec env VELK_BENCH_ON_DISPLAY=1 "$here/tests/shell/with_display.sh" "$0" "$prog" "$rounds"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/probe" "$here/bench/window_probe.c" -lX11
cc -O2 -o "$work/bare" "$here/bench/bare_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

# The static page weighs what the program's page loads before it paints:
# index.html and the script and stylesheet it names.
dist=$here/ui/dist
bytes=$(cd "$dist" && { echo index.html; grep -oE '(src|href)="/[^"]+\.(js|css)"' index.html | sed -E 's/^[a-z]+="\///; s/"$//'; } |
  xargs cat | wc -c)
python3 - "$bytes" > "$work/static.html" <<'PY'
import sys
head = '<!doctype html><html><head><meta charset="utf-8"><style>body{font:15px sans-serif;margin:24px}h1{color:#c8372d}</style></head><body><h1>Static page</h1>'
line = '<p>The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.</p>\n'
print(head + line * (int(sys.argv[1]) // len(line)) + '</body></html>')
PY

# One start with its own empty configuration, data and cache: prints "SHOWN PAINTED" in ms.
sample() {
  local home
  home=$(mktemp -d "$work/home.XXXX")
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache "$work/probe" "$@" 2>"$home/log" ||
    { echo "no painted window from $2:" >&2; cat "$home/log" >&2; exit 1; }
  rm -rf "$home"
}
program() { sample 'Velk PDF Toolkit' "$prog"; }
bare() { sample 'Static page' "$work/bare" 'Static page' "$work/static.html"; }
bare_cpu() { sample 'Static page' "$work/bare" 'Static page' "$work/static.html" cpu; }

p_shown=() p_painted=() b_painted=() c_painted=()
for i in $(seq "$rounds"); do
  case $((i % 3)) in
    1) b=$(bare); c=$(bare_cpu); p=$(program) ;;
    2) p=$(program); b=$(bare); c=$(bare_cpu) ;;
    0) c=$(bare_cpu); p=$(program); b=$(bare) ;;
  esac
  p_shown+=("${p% *}") p_painted+=("${p#* }") b_painted+=("${b#* }") c_painted+=("${c#* }")
  echo "round $i: program window ${p% *} ms, painted ${p#* } ms; bare page painted ${b#* } ms, on the CPU ${c#* } ms"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
pm=$(median "${p_painted[@]}") bm=$(median "${b_painted[@]}") cm=$(median "${c_painted[@]}")
echo "median over $rounds rounds: program window $(median "${p_shown[@]}") ms, painted $pm ms; bare page ($bytes bytes) painted $bm ms, on the CPU $cm ms"
awk -v p="$pm" -v b="$bm" -v c="$cm" 'BEGIN{
  printf "ratio program/bare: %.2f (target: at most 1.30)\n", p / b
  printf "ratio program/bare on the CPU: %.2f\n", p / c }'
