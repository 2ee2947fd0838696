#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb; VELK_XVFB_SCREEN sets its size) with a private session bus, so
# window tests never touch the user's display and leave no daemon behind.
set -euo pipefail
xvfb=""
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
# -displayfd picks a free display number atomically (tests run in parallel).
Xvfb -displayfd 3 -screen 0 "${VELK_XVFB_SCREEN:-1920x1080x24}" -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# Xvfb writes the number once it listens; the limit only ends a hang.
end=$((SECONDS + 600))
until [ -s "$dir/display" ] || ! kill -0 "$xvfb" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; do
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$dir/display")"
export NO_AT_BRIDGE=1 GTK_A11Y=none
dbus-run-session -- "$@"
