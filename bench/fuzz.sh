#!/usr/bin/env bash
# Builds the fuzzing harnesses of tests/fuzz with clang's libFuzzer (the "fuzz" preset) and runs each
# for a while, 60 s by default: bench/fuzz.sh [seconds] [harness...]. The test command runs it for a
# few seconds.
# The seed corpus stays as it is; what a run finds and the corpus it grows are kept in
# build/fuzz/findings/<harness>/ and build/fuzz/corpus/<harness>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(evaluator block_interpreter translator worksheet_import restyler)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "The harnesses need clang with libFuzzer: install the Debian package clang."
  exit 1
fi
cmake --preset fuzz >/dev/null
if ! grep -q '^ZIDAZIVAV_HAVE_LIBFUZZER:INTERNAL=1' build/fuzz/CMakeCache.txt; then
  echo "clang++ cannot link libFuzzer here: install the Debian package clang (with its libclang-rt)."
  exit 1
fi
cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-4}"

status=0
for name in "${harnesses[@]}"; do
  harness=build/fuzz/tests/fuzz/fuzz_$name
  if [ ! -x "$harness" ]; then
    echo "No harness $name (there are: evaluator block_interpreter translator worksheet_import restyler)."
    exit 1
  fi
  corpus=build/fuzz/corpus/$name
  findings=build/fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  log=build/fuzz/findings/$name.log
  # The harnesses' scratch folders, removed after the run.
  scratch=$PWD/build/fuzz/tmp
  rm -rf "$scratch" && mkdir -p "$scratch"
  echo "== $name: ${seconds} s"
  # Leaks are reported by the debug test suite; here a unit slower than 25 s counts as a finding.
  if TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "$harness" "$corpus" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$findings"/ >"$log" 2>&1; then
    echo "   no crash; $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
         "corpus $(ls "$corpus" | wc -l) units, slowest unit" \
         "$(grep -m1 -o 'stat::slowest_unit_time_sec: *[0-9]*' "$log" | grep -o '[0-9]*$') s"
    ls "$findings" | sed 's/^/     kept: /'
  else
    status=1
    echo "   finding (see $log):"
    grep -m3 -E 'ERROR: |runtime error:|deadly signal|timeout|out-of-memory' "$log" | sed 's/^/     /' || true
    ls "$findings" | sed 's/^/     artifact: /'
  fi
  rm -rf "$scratch"
done
exit $status
