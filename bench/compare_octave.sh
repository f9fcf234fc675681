#!/usr/bin/env bash
# Times each workload of bench/interpreter_octave_rows.cpp in this project and
# in GNU Octave (octave-cli, one thread) and prints project / Octave.
#   bench/compare_octave.sh [--install-octave] [--build DIR] [--rounds N]
# Both sides are in-process times of the statement alone: the project's from the
# release benchmark program (median of three runs), Octave's from tic/toc inside
# octave-cli (median of at least three runs). Whole rounds alternate: every row
# in the project, then every row in Octave, N times; each row's ratio is the
# median of its per-round ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
rounds=5
install=0
while [ $# -gt 0 ]; do
  case "$1" in
    --install-octave) install=1 ;;
    --build) build="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

# Octave as Debian installs it by default: with OpenBLAS, which it only recommends.
if [ "$install" = 1 ] && ! { command -v octave-cli >/dev/null 2>&1 && dpkg-query -W -f='${Status}' libopenblas0 2>/dev/null | grep -q "ok installed"; }; then
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends octave libopenblas0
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
  "abs|xv = mod((1:262144) * 7919, 10007);|y = abs(xv);"
  "sqrt|xv = mod((1:262144) * 7919, 10007);|y = sqrt(xv);"
  "min|xv = mod((1:262144) * 7919, 10007);|y = min(xv);"
  "max|xv = mod((1:262144) * 7919, 10007);|y = max(xv);"
  "polyval|x = linspace(0, 1, 100000); p = [2, -3, 1, 5];|y = polyval(p, x);"
  "select|xv = mod((1:262144) * 7919, 10007);|y = xv(xv > 5000);"
  "compare|xv = mod((1:262144) * 7919, 10007);|y = xv > 5000;"
  "mod|xv = mod((1:262144) * 7919, 10007);|y = mod(xv, 7);"
  "sort|xv = mod((1:262144) * 7919, 10007);|y = sort(xv);"
  "grow10000||g = []; for k = 1:10000 g = [g, k]; end"
  "grow20000||g = []; for k = 1:20000 g = [g, k]; end"
  "solve100|B = mod((1:100)' * (1:100), 13) / 13 + 10 * eye(100); b = (1:100)';|s = B \ b;"
  "product200|A = mod((1:200)' * (1:200), 17) / 17 + eye(200);|C = A * A;"
  "product500|A = mod((1:500)' * (1:500), 17) / 17 + eye(500);|C = A * A;"
  "inv100|B = mod((1:100)' * (1:100), 13) / 13 + 10 * eye(100);|Bi = inv(B);"
  "eig256|S = mod((1:256)' * (1:256), 19) / 19; S = S + S';|e = eig(S);"
  "roots64|p = mod((1:65) * 7, 11) - 5;|r = roots(p);"
  "calls1000|1;|for k = 1:1000 z = f(k); end"
  "fib18|1;|q = fib(18);"
)
names=()
for row in "${rows[@]}"; do names+=("${row%%|*}"); done

# One Octave program that times every row: its user functions first, then per
# row the set-up once and the statement at least three times and for 0.2 s.
octave_program='function y = f(x) y = 2*x + 1; end
function r = fib(n) if n < 2 r = n; else r = fib(n - 1) + fib(n - 2); end end
'
for row in "${rows[@]}"; do
  IFS='|' read -r name setup statement <<<"$row"
  octave_program+="$setup
t = []; t0 = tic;
while numel(t) < 3 || (toc(t0) < 0.2 && numel(t) < 10000)
  t1 = tic; $statement; t(end + 1) = toc(t1);
end
printf('%s %.6f\n', '$name', median(t) * 1000);
"
done

echo "Octave $(octave-cli --no-gui --norc --silent --eval 'printf("%s, BLAS: %s\n", version(), version("-blas"))' 2>/dev/null | tail -n 1)"

# Project times of every row, "name ms" per line.
project_round() {
  "$bench" --benchmark_filter='^Row/' --benchmark_repetitions=3 --benchmark_min_time=0.05 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ { n = $1; gsub(/"/, "", n); sub(/^Row\//, "", n); sub(/_median$/, "", n);
      t = $3; u = $5; gsub(/"/, "", u);
      if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3;
      printf "%s %.6f\n", n, t }'
}

octave_round() {
  octave-cli --no-gui --norc --silent --eval "$octave_program" 2>/dev/null | grep -E '^[a-z0-9]+ [0-9.]+$'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 1; r <= rounds; ++r)); do
  project_round >"$work/project.$r"
  octave_round >"$work/octave.$r"
  echo "round $r of $rounds done" >&2
done

# Per row: median project ms, median Octave ms, median of the per-round ratios.
cat "$work"/project.* | awk '{ print "p", $0 }' >"$work/all"
cat "$work"/octave.* | awk '{ print "o", $0 }' >>"$work/all"
for ((r = 1; r <= rounds; ++r)); do
  join <(sort "$work/project.$r") <(sort "$work/octave.$r") | awk '$3 > 0 { print "r", $1, $2 / $3 }'
done >>"$work/all"

median_of() {  # side row
  awk -v s="$1" -v n="$2" '$1 == s && $2 == n { print $3 }' "$work/all" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-12s %12s %12s %10s\n' row "project ms" "Octave ms" ratio
for name in "${names[@]}"; do
  p=$(median_of p "$name")
  o=$(median_of o "$name")
  q=$(median_of r "$name")
  awk -v n="$name" -v p="$p" -v o="$o" -v q="$q" 'BEGIN {
    printf "%-12s %12.3f %12.3f %10s\n", n, p, o, (q == "-") ? "-" : sprintf("%.2f", q) }'
done

# Growth of the growing loop from 10,000 to 20,000 elements: time ~ n^e.
for side in p o; do
  a=$(median_of "$side" grow10000)
  b=$(median_of "$side" grow20000)
  awk -v s="$side" -v a="$a" -v b="$b" 'BEGIN {
    if (a > 0 && b > 0) printf "growth of the loop g = [g, k] (%s): n^%.2f\n",
      (s == "p") ? "project" : "Octave", log(b / a) / log(2) }'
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
