#!/usr/bin/env bash
# Builds the fuzz targets (clang, preset "fuzz"), writes their seeds and runs
# each for the given number of seconds (default 30). Exits non-zero if any
# target finds a crash, a sanitizer report, a broken property, a hang or a
# leak; the input that caused it is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=$(nproc)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" >/dev/null

work=build-fuzz
rm -rf "$work/seeds"
tools/fuzz-seeds.sh "$work/seeds"
mkdir -p "$work/corpus" "$work/findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for seeds in "$work"/seeds/*/; do
  target=$(basename "$seeds")
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  log="$work/findings/$target.log"
  # Standard output is closed (-close_fd_mask=1): the programs' messages
  # would drown the fuzzer's own report on standard error.
  if "$work/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/findings/$target-" \
      "$corpus" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: no finding in ${seconds} s (${runs:-?} runs)"
  else
    echo "$target: FINDING, see $log"
    grep -m3 -E 'ERROR|runtime error|property violated|Timeout|out-of-memory' "$log" || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]}"
  exit 1
fi
