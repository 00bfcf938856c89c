#!/bin/sh
# Runs a WebAssembly module (a .wasm of the WASI build) with its arguments
# under Node's WASI, in the current folder: cmake/run-wasi.cjs.  SECPLOT_NODE
# names the node to use (default: the one on PATH).
exec "${SECPLOT_NODE:-node}" --no-warnings "$(dirname "$0")/run-wasi.cjs" "$@"
