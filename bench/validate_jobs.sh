#!/usr/bin/env bash
# vthost validate --quick with eight cases at once against one at a time,
# whole runs over the plug-in this build made.
#
#   bench/validate_jobs.sh [RUNS]   RUNS of each contender (default 7)
#   BUILD=build/linux by default; CORES=the cores to run on (default: all).
#
# Prints the medians and the ratio -j 8 / -j 1 (target <= 0.35). Before
# timing, it checks that both give the same report: every case, in order,
# with the same verdict.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
build=${BUILD:-build/linux}
cores=${CORES:-0-$(($(nproc) - 1))}
vthost=$(realpath "$build/vthost")
plugin=$(realpath "$build/Tonvane.so")
work=$build/bench-validate

for tool in hyperfine taskset python3; do
  command -v "$tool" >/dev/null || { echo "validate_jobs.sh: $tool missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[ -x "$vthost" ] && [ -f "$plugin" ] || { echo "validate_jobs.sh: vthost or the plug-in not built" >&2; exit 1; }
mkdir -p "$work"

# The same cases and verdicts, in the same order, whatever runs at once.
for j in 1 8; do "$vthost" validate "$plugin" --quick -j $j --report "$work/j$j.json" >/dev/null; done
python3 - "$work/j1.json" "$work/j8.json" <<'PY'
import json, sys
a, b = (json.load(open(f)) for f in sys.argv[1:3])
key = lambda r: [(c["name"], c["verdict"], c["seed"]) for c in r["cases"]]
if key(a) != key(b) or not a["cases"] or a["summary"]["failed"] != 0:
    sys.exit("validate_jobs.sh: -j 1 and -j 8 disagree, or a case failed")
PY

# Each round runs both contenders once, in alternation, so that a change of
# machine load touches them alike; hyperfine times each run.
names=("jobs 8" "jobs 1")
commands=("$vthost validate $plugin --quick -j 8" "$vthost validate $plugin --quick -j 1")
: >"$work/times.txt"
for round in $(seq "$runs"); do
  for c in "${!names[@]}"; do
    taskset -c "$cores" hyperfine -N --runs 1 --export-csv "$work/run.csv" -n "${names[$c]}" \
      "${commands[$c]}" >/dev/null 2>&1
    # hyperfine's CSV: command,mean,stddev,median,user,system,min,max
    echo "$c $(tail -n 1 "$work/run.csv" | cut -d, -f2)" >>"$work/times.txt"
  done
done

median() { awk -v c="$1" '$1 == c { print $2 }' "$work/times.txt" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
j8=$(median 0) j1=$(median 1)
awk -v j8="$j8" -v j1="$j1" -v runs="$runs" 'BEGIN {
  printf "medians of %d rounds of vthost validate --quick:\n", runs
  printf "  -j 8   %7.3f s\n  -j 1   %7.3f s\n", j8, j1
  printf "-j 8 / -j 1: %.3f (target <= 0.35)\n", j8 / j1
}'
