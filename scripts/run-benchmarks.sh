#!/usr/bin/env bash
# Runs every benchmark of the project against the build in $1 (default: build), then prints one
# table of every ratio against its peer (scripts/bench-summary.js). A benchmark that fails or is
# missing shows in the table; the exit status is 1 when one failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
export MORVID_ENGINE_NODE="$PWD/$build/morvid-engine.node"

out="$(mktemp -d "${TMPDIR:-/tmp}/morvid-bench.XXXXXX")"
trap 'rm -rf "$out"' EXIT
export MORVID_BENCH_SUMMARY="$out/summary.jsonl"
: >"$MORVID_BENCH_SUMMARY"
failed=0

# Runs one benchmark; a failure is recorded as a row and the run goes on.
run() {
  echo
  echo "== $*"
  "$@"
  local rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "== FAILED with exit status $rc: $*"
    node scripts/bench-summary.js --failed "$(basename "$1") ${*:2}" "$rc"
    failed=1
  fi
  return "$rc"
}

# Google Benchmark binaries write JSON beside their console output; their peer pairs go to the
# table. The JSON benchmark's V8 peer is measured by json-parse-baseline.js below.
for b in "$build"/rules/morvid-rules-bench "$build"/core/morvid-core-bench "$build"/tools/ocr/morvid-ocr-bench; do
  name="$(basename "$b")"
  if [ ! -x "$b" ]; then
    node scripts/bench-summary.js --absent "$name"
    continue
  fi
  json="$out/$name.json"
  run "$b" --benchmark_out="$json" --benchmark_out_format=json
  [ -s "$json" ] && node scripts/bench-summary.js --gbench "$json"
done

MORVID_BENCH_RULES_JSON="$out/morvid-rules-bench.json" run node bench/node/json-parse-baseline.js
for script in bench/node/*.js; do
  case "$script" in
    */json-parse-baseline.js | */summary.js) continue ;;
    */zip-read.js) run node "$script" "$build/rules/morvid-ziptool" ;;
    *) run node "$script" ;;
  esac
done

node scripts/bench-summary.js "$MORVID_BENCH_SUMMARY"
exit "$failed"
