#!/usr/bin/env bash
# Runs every example script, and a few scripts that fail on purpose, through
# the sanitizer build of orvo-host; fails on any leak or sanitizer report, or
# on an exit other than the one each script should give.
# BUILD_DIR names the sanitizer build folder (default build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
top="$(pwd)"
build="$top/${BUILD_DIR:-build-asan}"
host="$build/orvo-host"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The examples name their files from the top of the source tree and write
# their results into the current folder: they run in a scratch folder.
ln -s "$top/examples" "$work/examples"
failed=0

run() {  # expected exit, label, script file
    local want="$1" label="$2" script="$3" rc=0
    (cd "$work" && "$host" "$script" >"$work/out" 2>"$work/err") || rc=$?
    if grep -qE "LeakSanitizer|AddressSanitizer|runtime error" "$work/err"; then
        echo "== $label: sanitizer report"
        cat "$work/err"
        failed=1
    elif [ "$rc" -ne "$want" ]; then
        echo "== $label: exit $rc, $want expected"
        tail -n 20 "$work/err"
        failed=1
    else
        echo "== $label: exit $rc, clean"
    fi
}

for s in examples/*.txt; do run 0 "$s" "$top/$s"; done

# A named output that stays empty, a failed import, a bad line after objects
# and cords were made, a second load of a bundle, and a folder given as the
# script.
printf 'new ps orvo.paulstretch~ kept_empty 2\nprint ps\n' >"$work/empty-output.txt"
run 0 "named output left empty" "$work/empty-output.txt"
printf 'new ps orvo.paulstretch~ out 2\nbuffer voice examples/missing.wav\nsend ps voice\n' >"$work/failed-import.txt"
run 1 "failed import" "$work/failed-import.txt"
printf 'buffer voice examples/voice.wav\nnew ps orvo.paulstretch~ out 2\nprint ps\nconnect ps ps:1\nsend ps voice\nfrobnicate\n' \
    >"$work/bad-line.txt"
run 1 "bad line after work" "$work/bad-line.txt"
# The bundle that orvo-host loaded at its start, loaded again by a line: its
# main runs once, or its class and tables are made anew and the first leak.
printf 'load %s\nbuffer voice examples/voice.wav\nnew ps orvo.paulstretch~ out 2\nsend ps voice\n' \
    "$build/orvo.paulstretch~.so" >"$work/second-load.txt"
run 0 "second load of the bundle" "$work/second-load.txt"
mkdir "$work/folder"
run 1 "folder as script" "$work/folder"
exit "$failed"
