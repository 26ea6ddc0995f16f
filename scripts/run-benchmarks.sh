#!/usr/bin/env bash
# Runs every benchmark of the project against the build in $1 (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
export MORVID_ENGINE_NODE="$PWD/$build/morvid-engine.node"

run() { echo; echo "== $*"; "$@"; }

for b in "$build"/rules/morvid-rules-bench "$build"/core/morvid-core-bench "$build"/tools/ocr/morvid-ocr-bench; do
  [ -x "$b" ] && run "$b"
done
node bench/node/json-parse-baseline.js
for script in bench/node/*.js; do
  case "$script" in */json-parse-baseline.js) continue ;; esac
  run node "$script"
done
