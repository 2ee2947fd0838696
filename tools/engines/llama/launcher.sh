#!/bin/sh
# Starts the llama engine, the Node program beside this launcher.
here=$(dirname "$(readlink -f "$0")")
exec node "$here/llama.mjs" "$@"
