#!/usr/bin/env bash
# Runs a command on a private Xvfb desktop of two 1920x1080 RandR monitors
# side by side (L at 0,0 and R at 1920,0), its root painted #1F6FEB, with a
# private session bus. -displayfd picks a free display number.
set -euo pipefail
xvfb=""
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 3840x1080x24 -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$dir/display")"
export NO_AT_BRIDGE=1 GTK_A11Y=none
xrandr --setmonitor L 1920/508x1080/286+0+0 screen
xrandr --setmonitor R 1920/508x1080/286+1920+0 none
xsetroot -solid '#1F6FEB'
dbus-run-session -- "$@"
