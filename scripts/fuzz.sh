#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each from its seed corpus for a
# fixed number of inputs with a fixed seed, so that a run here and a run in CI
# try the same inputs (about 100 s a target); a time cap bounds each all the
# same. A crash, a leak or a sanitizer report fails the run.
# FUZZ_SECONDS (default 150) caps each target; FUZZ_SEED (default 1) picks the
# inputs; BUILD_DIR names the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-150}"
seed="${FUZZ_SEED:-1}"
targets=(fuzz_text_reader fuzz_atom_reader fuzz_round_trip fuzz_stored_forms fuzz_expression fuzz_paulstretch)
# Inputs per target: what each runs in about 100 s on this machine.
declare -A runs=([fuzz_text_reader]=500000 [fuzz_atom_reader]=120000 [fuzz_round_trip]=160000
  [fuzz_stored_forms]=650000 [fuzz_expression]=200000 [fuzz_paulstretch]=16000)
# The stretcher's inputs make symbols that live on (generated buffer names),
# so a leak check after each would be most of the run: leaks are looked for
# once, over the whole corpus, after the run.
declare -A leaks_after=([fuzz_paulstretch]=1)
CC=clang CXX=clang++ cmake -S . -B "$build" -DORVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${t#fuzz_}"
  work="$build/corpus-${t#fuzz_}"
  log="$build/$t.log"
  mkdir -p "$work"
  echo "== $t: ${runs[$t]} inputs, seed $seed, at most ${seconds}s"
  rc=0
  leaks=1
  if [ -n "${leaks_after[$t]:-}" ]; then leaks=0; fi
  "$build/$t" -seed="$seed" -runs="${runs[$t]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -detect_leaks="$leaks" "$work" "$seeds" >"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ] && [ "$leaks" -eq 0 ]; then
    "$build/$t" -runs=0 -detect_leaks=1 -timeout=10 -rss_limit_mb=4096 "$work" "$seeds" >>"$log" 2>&1 || rc=$?
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$t failed (exit $rc)"
    exit 1
  fi
done
