#!/usr/bin/env bash
# render --batch against single renders, whole processes, on 16 files of
# 40 s of 48 kHz stereo 16-bit pink noise (sox, a seed of its own each), every job
# with bands 1 to 3 on at their defaults.
#
#   bench/batch.sh [RUNS]      RUNS of each contender (default 5)
#   BUILD=build/linux by default; CORES=the cores to run on (default: all).
#
# Contenders:
#   batch -j 8           the 16 jobs, 8 at once
#   batch -j 1           the 16 jobs, one at a time
#   batch -j 1 --log     the same, with the log's SHA-256 of every input and output
#   16 single renders    one vthost render per file, one after another
# Prints the medians and the ratios: -j 8 / -j 1 (target <= 0.3), and the
# batch's overhead per job over a single render, (batch -j 1 - 16 singles) / 16
# singles (target <= 5 %). Before timing, it checks the inputs (rate, channels,
# length) and that every batch output is byte for byte its single render's.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${BUILD:-build/linux}
cores=${CORES:-0-$(($(nproc) - 1))}
vthost=$(realpath "$build/vthost")
work=$build/bench-batch
files=16
options="--set band1.enabled=on --set band2.enabled=on --set band3.enabled=on"

for tool in sox soxi hyperfine taskset; do
  command -v "$tool" >/dev/null || { echo "batch.sh: $tool missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[ -x "$vthost" ] || { echo "batch.sh: $vthost not built (cmake --build --preset linux)" >&2; exit 1; }

mkdir -p "$work/in" "$work/out" "$work/single"
: >"$work/jobs.jsonl"
for i in $(seq 0 $((files - 1))); do
  in=$work/in/$i.wav
  [ -f "$in" ] || sox -n -r 48000 -c 2 -b 16 -e signed-integer "$in" synth 40 pinknoise gain -9
  [ "$(soxi -r "$in")" = 48000 ] && [ "$(soxi -c "$in")" = 2 ] && [ "$(soxi -s "$in")" = 1920000 ] ||
    { echo "batch.sh: $in is not 40 s of 48 kHz stereo" >&2; exit 1; }
  args=$(printf '"%s",' $options)
  echo "{\"in\": \"in/$i.wav\", \"out\": \"out/$i.wav\", \"args\": [${args%,}]}" >>"$work/jobs.jsonl"
done
singles="for i in \$(seq 0 $((files - 1))); do $vthost render $options $work/in/\$i.wav $work/single/\$i.wav >/dev/null; done"

# The batch's outputs are the single renders' bytes.
bash -c "$singles"
"$vthost" render --batch "$work/jobs.jsonl" -j 8 --no-progress >/dev/null
for i in $(seq 0 $((files - 1))); do
  cmp -s "$work/out/$i.wav" "$work/single/$i.wav" || { echo "batch.sh: out/$i.wav differs from its single render" >&2; exit 1; }
done

# Each round runs every contender once, in alternation, so that a change of
# machine load touches them alike; hyperfine times each run.
names=("batch -j 8" "batch -j 1" "batch -j 1 --log" "16 single renders")
commands=("$vthost render --batch $work/jobs.jsonl -j 8 --no-progress"
  "$vthost render --batch $work/jobs.jsonl -j 1 --no-progress"
  "$vthost render --batch $work/jobs.jsonl -j 1 --no-progress --log $work/log.jsonl"
  "bash -c '$singles'")
: >"$work/times.txt"
for round in $(seq "$runs"); do
  for c in "${!names[@]}"; do
    taskset -c "$cores" hyperfine -N --runs 1 --export-csv "$work/run.csv" -n "${names[$c]}" "${commands[$c]}" >/dev/null
    # hyperfine's CSV: command,mean,stddev,median,user,system,min,max
    echo "$c $(tail -n 1 "$work/run.csv" | cut -d, -f2)" >>"$work/times.txt"
  done
done

median() { awk -v c="$1" '$1 == c { print $2 }' "$work/times.txt" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
j8=$(median 0) j1=$(median 1) logged=$(median 2) single=$(median 3)
awk -v j8="$j8" -v j1="$j1" -v logged="$logged" -v single="$single" -v files=$files -v runs="$runs" 'BEGIN {
  printf "medians of %d rounds:\n", runs
  printf "  batch -j 8          %7.3f s\n  batch -j 1          %7.3f s\n", j8, j1
  printf "  batch -j 1 --log    %7.3f s\n  16 single renders   %7.3f s (%.3f s each)\n", logged, single, single / files
  printf "batch -j 8 / batch -j 1:            %.3f (target <= 0.3)\n", j8 / j1
  printf "batch -j 1 overhead per job:        %+.1f %% of a single render (target <= 5 %%)\n", 100 * (j1 - single) / single
  printf "batch -j 1 --log overhead per job:  %+.1f %%\n", 100 * (logged - single) / single
}'
