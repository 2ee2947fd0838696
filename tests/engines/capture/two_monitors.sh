#!/usr/bin/env bash
# Runs a command on a private Xvfb desktop of two 1920x1080 RandR monitors
# side by side (L at 0,0 and R at 1920,0), its root painted #1F6FEB.
here=$(cd "$(dirname "$0")" && pwd)
VELK_XVFB_SCREEN=3840x1080x24 exec "$here/../../shell/with_display.sh" bash -c '
  set -e
  xrandr --setmonitor L 1920/508x1080/286+0+0 screen >/dev/null
  xrandr --setmonitor R 1920/508x1080/286+1920+0 none >/dev/null
  xsetroot -solid "#1F6FEB"
  exec "$@"' two_monitors "$@"
