#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for FUZZ_SECONDS each, starting from the committed
# seeds, with FUZZ_JOBS processes per target sharing one corpus.
#   scripts/fuzz.sh <build dir> [target ...]
# Found inputs stay in <build dir>/fuzz-corpus/<target>/ (the committed seeds are never written);
# crashes, leaks, timeouts and out-of-memory inputs go to <build dir>/fuzz-findings/<target>/.
# Ends with one line "fuzz: T targets, E executions, F findings"; fails when F > 0.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: scripts/fuzz.sh <build dir> [target ...]}"
shift
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
seeds_root="fuzz/corpus"
dicts_root="fuzz/dict"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz-*; do
    [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz-//')")
  done
fi
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no targets in $build/fuzz" >&2
  exit 2
fi

total_execs=0
total_findings=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz-$t"
  corpus="$build/fuzz-corpus/$t"
  findings="$build/fuzz-findings/$t"
  logs="$build/fuzz-logs/$t"
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/*.log
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/"
        -timeout=30 -report_slow_units=30 -rss_limit_mb=3072 -max_len=65536)
  [ -f "$dicts_root/$t.dict" ] && args+=(-dict="$dicts_root/$t.dict")
  seeds=()
  [ -d "$seeds_root/$t" ] && seeds+=("$seeds_root/$t")
  # Crashes, leaks, timeouts and out-of-memory inputs; slow units on a busy machine are not faults.
  count_findings() { find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l; }
  before=$(count_findings)
  pids=()
  for j in $(seq 1 "$jobs"); do
    # Each process writes new inputs into the shared corpus and picks up the others' finds.
    "$bin" "${args[@]}" -seed="$((j * 7919 + ${FUZZ_SEED:-0}))" "$corpus" "${seeds[@]}" \
      >"$logs/$j.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  execs=0
  for log in "$logs"/*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    execs=$((execs + ${n:-0}))
  done
  found=$(( $(count_findings) - before ))
  cov=$( (grep -ho 'cov: [0-9]*' "$logs"/*.log || true) | awk '{print $2}' | sort -n | tail -1)
  echo "fuzz-$t: $execs executions, coverage ${cov:-0}, $found findings"
  if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
    if [ "$found" -eq 0 ]; then found=1; fi  # a process that failed without an input still counts
    grep -h -A12 -E '^==[0-9]+==ERROR|broken promise|runtime error|Deadly signal' "$logs"/*.log | head -40 || true
  fi
  total_execs=$((total_execs + execs))
  total_findings=$((total_findings + found))
done

echo "fuzz: ${#targets[@]} targets, $total_execs executions, $total_findings findings"
[ "$total_findings" -eq 0 ]
