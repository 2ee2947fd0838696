#!/usr/bin/env bash
# Start-up time of the desktop program: from launch to the main window on
# screen, and to the page painted in it (more than a few colours in a
# screenshot of the window). Runs on a private display; prints the median of
# several starts.
#   bench/window_start.sh [PROGRAM] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prog=$(readlink -f "${1:-$here/build/velk-pdf-toolkit}")
runs=${2:-5}
[ -x "$prog" ] || { echo "no program at $prog (build first)" >&2; exit 1; }

if [ "${VELK_BENCH_ON_DISPLAY:-}" != 1 ]; then
  exec env VELK_BENCH_ON_DISPLAY=1 "$here/tests/shell/with_display.sh" "$0" "$prog" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
now() { date +%s%N; }
# A program that ended or never shows its page stops the run instead of hanging it.
alive() {
  if ! kill -0 "$1" 2>/dev/null || [ $((($(now) - t0) / 1000000000)) -ge 30 ]; then
    echo "the program ended or showed no page within 30 s:" >&2
    cat "$work/log" >&2
    kill "$1" 2>/dev/null || true
    exit 1
  fi
}
shown=() painted=()
for i in $(seq "$runs"); do
  t0=$(now)
  "$prog" >"$work/log" 2>&1 &
  pid=$!
  wid=""
  until [ -n "$wid" ]; do
    alive "$pid"
    wid=$(xdotool search --onlyvisible --name '^Velk PDF Toolkit$' 2>/dev/null | head -1 || true)
  done
  t1=$(now)
  until [ "$(import -window "$wid" png:- 2>/dev/null | convert png:- -format %k info: 2>/dev/null || echo 0)" -gt 16 ]; do
    alive "$pid"
  done
  t2=$(now)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  shown+=($(((t1 - t0) / 1000000))) painted+=($(((t2 - t0) / 1000000)))
  echo "run $i: window shown after ${shown[-1]} ms, page painted after ${painted[-1]} ms"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "median: window shown $(median "${shown[@]}") ms, page painted $(median "${painted[@]}") ms (target: under 1000 ms)"
