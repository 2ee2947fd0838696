#!/bin/sh
# The whisper engine: the layer beside this launcher, run by Node.js.
here=$(dirname "$(readlink -f "$0")")
command -v node >/dev/null 2>&1 || { echo "error: Node.js was not found; it runs the whisper engine" >&2; exit 1; }
exec node "$here/whisper.mjs" "$@"
