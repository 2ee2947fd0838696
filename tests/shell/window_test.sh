#!/usr/bin/env bash
# The real program in a real window, under a window manager: start-up with
# empty folders, size limits, a second launch bringing the minimised window
# back, a screenshot that shows the page, and a breakpoint trap (how the web
# view's own checks end the program) leaving a crash report.
#   window_test.sh PROGRAM   (run on a display, e.g. through with_display.sh)
set -euo pipefail
prog=$(readlink -f "$1")
work=$(mktemp -d)
pids=()
fail() { echo "FAIL: $*" >&2; exit 1; }
# The crash at the end leaves its report, not a core file.
ulimit -c 0
# Asks again and again until the command succeeds; the limit only ends a hang.
limit=600
retry() {
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
descendants() {
  local c
  for c in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$c"
    descendants "$c"
  done
}
# The web view's helper processes outlive the program by a moment and may
# still be writing into its cache folder; the folder goes once they have ended.
cleanup() {
  local status=$? kids=() p
  for p in "${pids[@]}"; do kids+=($(descendants "$p")); done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  all_ended() {
    local k
    for k in "${kids[@]}"; do ! kill -0 "$k" 2>/dev/null || return 1; done
  }
  retry all_ended || echo "helper processes still running: ${kids[*]}" >&2
  rm -rf "$work" || true
  exit "$status"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# Xvfb has no window manager; without one nothing can be minimised.
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
retry wm_ready || fail "the window manager did not start"

# Nobody reads "--minimized": a start at login shows the window like any other.
"$prog" --minimized >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
# Searched again and again rather than with --sync: a window that vanishes
# while xdotool looks at it (GTK's short-lived helpers) makes it give up.
wid=""
main_shown() {
  wid=$(xdotool search --onlyvisible --name '^Velk PDF Toolkit$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ]
}
retry main_shown || { cat "$work/first.log" >&2; fail "the main window did not appear"; }

size() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p'; }
[ "$(size)" = "1100x720" ] || fail "main window is $(size), expected 1100x720"
xdotool windowsize "$wid" 400 300
resized() { [ "$(size)" != "1100x720" ]; }
retry resized || fail "the window manager did not resize the window"
read -r w h < <(size | tr x ' ')
[ "$w" -ge 820 ] && [ "$h" -ge 560 ] || fail "the window could be made ${w}x${h}, smaller than 820x560"
xdotool windowsize "$wid" 1100 720

hidden() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
xdotool windowminimize "$wid"
retry hidden || fail "the window manager did not minimise the window"

# A second launch hands over and ends; the first brings its window back. A
# second instance that kept running would never end: the limit only ends that hang.
set +e
timeout "$limit" "$prog" --some argument >"$work/second.log" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || { cat "$work/second.log" >&2; fail "second launch ended with status $status (124: still running after $limit s)"; }
# Instances on this display only: one instance per display is the rule, and
# other runs of the same build may have theirs open on other displays.
count=0
for p in $(pgrep -u "$(id -u)" -f "^$prog( |\$)" || true); do
  if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY"; then count=$((count + 1)); fi
done
[ "$count" -eq 1 ] || fail "$count instances are running on this display, expected 1"
kill -0 "$first" || fail "the first instance ended"
shown() { ! hidden; }
retry shown || fail "the second launch did not restore the window"
active=""
focused() { active=$(xdotool getactivewindow 2>/dev/null || true); [ "$active" = "$wid" ]; }
retry focused || fail "the restored window does not have the focus"

# The page is painted: many colours, not one blank fill.
# (A restored window may take a moment to repaint on a busy machine.)
shot=${VELK_SCREENSHOT:-$work/window.png}
colours=0
painted() {
  import -window "$wid" "$shot"
  colours=$(convert "$shot" -format %k info:)
  [ "$colours" -gt 16 ]
}
retry painted || fail "the window looks blank ($colours colours)"

# Start-up made none of the program's own files.
for f in "$XDG_CONFIG_HOME/com.zurozovad.pdf/app.json" "$XDG_DATA_HOME/com.zurozovad.pdf/models" \
  "$XDG_DATA_HOME/com.zurozovad.pdf/crashes"; do
  [ ! -e "$f" ] || fail "start-up created $f"
done

# A breakpoint trap ends the program as it always did, and leaves one report.
crashes="$XDG_DATA_HOME/com.zurozovad.pdf/crashes"
kill -TRAP "$first"
set +e
wait "$first"
status=$?
set -e
[ "$status" -eq $((128 + 5)) ] || fail "the trapped program ended with status $status, expected $((128 + 5))"
reports=("$crashes"/*.txt)
[ -f "${reports[0]}" ] && [ "${#reports[@]}" -eq 1 ] || fail "the trap left no crash report in $crashes"
[ "$(cat "${reports[0]}")" = "panic at <signal>:0: SIGTRAP" ] || fail "the crash report says: $(cat "${reports[0]}")"
echo "window test passed ($colours colours)"
