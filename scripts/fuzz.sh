#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from its
# seed corpus. A crash, a leak or a sanitizer report fails the run.
# FUZZ_SECONDS (default 100) bounds each target; BUILD_DIR the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-100}"
targets=(fuzz_text_reader fuzz_atom_reader fuzz_round_trip fuzz_stored_forms fuzz_expression)
CC=clang CXX=clang++ cmake -S . -B "$build" -DORVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${t#fuzz_}"
  work="$build/corpus-${t#fuzz_}"
  log="$build/$t.log"
  mkdir -p "$work"
  echo "== $t for ${seconds}s"
  rc=0
  "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    "$work" "$seeds" >"$log" 2>&1 || rc=$?
  grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$t failed (exit $rc)"
    exit 1
  fi
done
