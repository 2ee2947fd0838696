#!/bin/sh
# Starts the pandoc engine, the Node program beside this launcher.
here=$(dirname "$(readlink -f "$0")")
exec node "$here/pandoc.mjs" "$@"
