#!/usr/bin/env bash
# Runs a command on a private 1920x1080 Xvfb desktop with a private sound
# server: a "speakers" output (the default) and a "Test-Microphone" fed from
# the "micfeed" output. Clients reach it through PULSE_SERVER; VELK_PULSE_DIR
# holds its socket.
here=$(cd "$(dirname "$0")" && pwd)
VELK_XVFB_SCREEN=1920x1080x24 exec "$here/../../shell/with_display.sh" bash -c '
  set -e
  D=$(mktemp -d)
  mkdir -p "$D/home" "$D/run"
  chmod 700 "$D/run"
  HOME=$D/home XDG_RUNTIME_DIR=$D/run pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$D/native auth-anonymous=1" \
    -L "module-null-sink sink_name=speakers" -L "module-null-sink sink_name=micfeed" \
    -L "module-remap-source master=micfeed.monitor source_name=mic source_properties=device.description=Test-Microphone" \
    >"$D/pulse.log" 2>&1 &
  pulse=$!
  trap "kill $pulse 2>/dev/null; wait $pulse 2>/dev/null; rm -rf \"$D\"" EXIT
  export PULSE_SERVER=unix:$D/native VELK_PULSE_DIR=$D
  end=$((SECONDS + 600))
  until pactl info >/dev/null 2>&1 || ! kill -0 $pulse 2>/dev/null || [ "$SECONDS" -ge "$end" ]; do sleep 0.05; done
  pactl info >/dev/null || { cat "$D/pulse.log" >&2; exit 1; }
  pactl set-default-sink speakers
  "$@"' sound_desktop "$@"
