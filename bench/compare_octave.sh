#!/usr/bin/env bash
# Times each workload of bench/interpreter_octave_rows.cpp in this project and
# in GNU Octave (octave-cli, one thread), interleaved, and prints project / Octave.
#   bench/compare_octave.sh [--install-octave] [--build DIR] [--repeat N]
# Both sides are in-process times of the statement alone: the project's from the
# release benchmark program, Octave's from tic/toc inside octave-cli (median of N).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
repeat=5
install=0
while [ $# -gt 0 ]; do
  case "$1" in
    --install-octave) install=1 ;;
    --build) build="$2"; shift ;;
    --repeat) repeat="$2"; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$install" = 1 ] && ! command -v octave-cli >/dev/null 2>&1; then
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends octave
fi
command -v octave-cli >/dev/null 2>&1 || { echo "octave-cli not found (use --install-octave)" >&2; exit 1; }

bench="$build/bench/bench_interpreter_octave_rows"
if [ ! -x "$bench" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j4 --target bench_interpreter_octave_rows >/dev/null
fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

# name|Octave set-up|Octave statement (the same work as the project's row)
rows=(
  "loop||acc = 0; for k = 1:200000 acc = acc + 2 * k / 3; end"
  "elementwise|x = linspace(0, 1, 262144);|y = x.*x + 2*x - x./3*1;"
  "add|x = linspace(0, 1, 262144);|y = x + x;"
  "sin|x = linspace(0, 1, 262144);|y = sin(x);"
  "product200|A = mod((1:200)' * (1:200), 17) / 17 + eye(200);|C = A * A;"
  "product500|A = mod((1:500)' * (1:500), 17) / 17 + eye(500);|C = A * A;"
  "inv100|B = mod((1:100)' * (1:100), 13) / 13 + 10 * eye(100);|Bi = inv(B);"
  "eig256|S = mod((1:256)' * (1:256), 19) / 19; S = S + S';|e = eig(S);"
  "roots64|p = mod((1:65) * 7, 11) - 5;|r = roots(p);"
  "calls1000|1;|for k = 1:1000 z = f(k); end"
  "fib18|1;|q = fib(18);"
)
# Octave's user functions, defined before the timing.
functions='function y = f(x) y = 2*x + 1; end
function r = fib(n) if n < 2 r = n; else r = fib(n - 1) + fib(n - 2); end end'

octave_ms() {
  local setup="$1" statement="$2"
  octave-cli --no-gui --norc --silent --eval "
$functions
$setup
t = zeros(1, $repeat);
for rep = 1:$repeat
  tic; $statement; t(rep) = toc;
end
printf('%.6f\n', median(t) * 1000);" 2>/dev/null | tail -n 1
}

project_ms() {
  "$bench" --benchmark_filter="^Row/$1\$" --benchmark_repetitions="$repeat" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ { t = $3; u = $5; gsub(/"/, "", u);
      if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3;
      printf "%.6f\n", t }'
}

printf '%-12s %12s %12s %10s\n' row "project ms" "Octave ms" ratio
for row in "${rows[@]}"; do
  IFS='|' read -r name setup statement <<<"$row"
  p=$(project_ms "$name")
  o=$(octave_ms "$setup" "$statement")
  awk -v n="$name" -v p="$p" -v o="$o" 'BEGIN {
    r = (o > 0) ? sprintf("%.2f", p / o) : "-";
    printf "%-12s %12.3f %12.3f %10s\n", n, p, o, r }'
done

peak() {
  "$bench" --benchmark_filter="^PeakMemory/$1" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"peak_kB\"" || $i == "peak_kB") c = i }
             NR > 1 && c { print $c }'
}
empty=$(peak empty)
array=$(peak array)
shown=$(peak shown)
awk -v e="$empty" -v a="$array" -v s="$shown" 'BEGIN {
  printf "peak memory: empty program %.1f MB, with a 262,144-element array %.1f MB, difference %.1f MB\n",
    e / 1000, a / 1000, (a - e) / 1000
  printf "peak memory with the array'"'"'s result line shown: %.1f MB, difference %.1f MB\n", s / 1000, (s - e) / 1000 }'
