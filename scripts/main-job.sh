#!/usr/bin/env bash
# The main job: installs what is missing, builds, and stretches the example
# sound eight times through "orvo.paulstretch~" into stretched.wav at the top
# of the source tree. BUILD_DIR and CMAKE_ARGS may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvo-host orvo_paulstretch
"$build/orvo-host" examples/stretch.txt
echo "wrote $(pwd)/stretched.wav"
