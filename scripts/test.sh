#!/usr/bin/env bash
# Sets up, builds the debug preset (with sanitizers) and runs every test; the fuzzing harnesses are
# built too and each runs a few seconds on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$(nproc)"
FUZZ_BUILD_JOBS="$(nproc)" bench/fuzz.sh 5
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export QT_QPA_PLATFORM=offscreen
ctest --preset debug -j"$(nproc)"
