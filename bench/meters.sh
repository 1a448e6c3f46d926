#!/usr/bin/env bash
# What the render's loudness meters cost, whole processes: this build's
# vthost against another build of it (BEFORE, say the commit before a
# change to the meters, built in a folder of its own), on 5 minutes of
# 48 kHz stereo 32-bit float pink noise (sox), band 2 on.
#
#   BEFORE=/path/to/other/build bench/meters.sh [ROUNDS]   (default 7)
#   BUILD=build/linux by default; CORES=the cores to run on (default: all).
#
# Contenders, each for both builds:
#   render       one render of the file
#   batch        render --batch of 16 jobs over the file, -j the cores
#   chunked      the render in AudioRenders of 512 frames, the meters fed as
#                small pieces (as the spectrogram's video-frame spans feed them)
# Every round runs the six once, in alternation, so that a change of
# machine load touches them alike; hyperfine times each run. Prints the
# medians of wall and CPU (user + system) time and the ratios this / BEFORE.
# Before timing, it checks the input (rate, channels, length) and that both
# builds write the same bytes and print the same loudness figures.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
build=${BUILD:-build/linux}
cores=${CORES:-0-$(($(nproc) - 1))}
[ -n "${BEFORE:-}" ] || { echo "meters.sh: BEFORE=the other build's folder" >&2; exit 1; }
for tool in sox soxi hyperfine taskset; do
  command -v "$tool" >/dev/null || { echo "meters.sh: $tool missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
for dir in "$build" "$BEFORE"; do
  [ -x "$dir/vthost" ] && [ -f "$dir/Tonvane.so" ] || { echo "meters.sh: $dir/vthost or its plug-in not built" >&2; exit 1; }
done
after=$(realpath "$build")
before=$(realpath "$BEFORE")
work=$build/bench-meters
jobs=16
ncores=$(taskset -c "$cores" nproc)

mkdir -p "$work"
# The outputs (3.7 GB for the two batches) go once the benchmark ends.
trap 'rm -f "$work"/before.wav "$work"/after.wav "$work"/*-batch/*.wav' EXIT
in=$(realpath "$work")/long5.wav
[ -f "$in" ] || sox -n -r 48000 -c 2 -e floating-point -b 32 "$in" synth 300 pinknoise vol 0.3
[ "$(soxi -r "$in")" = 48000 ] && [ "$(soxi -c "$in")" = 2 ] && [ "$(soxi -s "$in")" = 14400000 ] &&
  [ "$(soxi -e "$in")" = "Floating Point PCM" ] ||
  { echo "meters.sh: $in is not 5 minutes of 48 kHz stereo float" >&2; exit 1; }

# The same bytes and the same figures from both builds.
for b in before after; do
  dir=${!b}
  "$dir/vthost" render "$dir/Tonvane.so" "$in" "$work/$b.wav" --set band2.enabled=on >"$work/$b.txt"
  grep '^Loudness' "$work/$b.txt" >"$work/$b.loudness"
  mkdir -p "$work/$b-batch"
  : >"$work/$b-batch/jobs.jsonl"
  for i in $(seq 0 $((jobs - 1))); do
    echo "{\"in\": \"$in\", \"out\": \"$i.wav\", \"args\": [\"--set\", \"band2.enabled=on\"]}" >>"$work/$b-batch/jobs.jsonl"
  done
done
cmp -s "$work/before.wav" "$work/after.wav" || { echo "meters.sh: the builds' outputs differ" >&2; exit 1; }
[ -s "$work/after.loudness" ] && cmp -s "$work/before.loudness" "$work/after.loudness" ||
  { echo "meters.sh: the builds' loudness figures differ" >&2; exit 1; }

names=("render before" "render after" "batch before" "batch after" "chunked before" "chunked after")
commands=()
for b in before after; do
  dir=${!b}
  commands+=("$dir/vthost render $dir/Tonvane.so $in $work/$b.wav --set band2.enabled=on")
done
for b in before after; do
  dir=${!b}
  commands+=("$dir/vthost render $dir/Tonvane.so --batch $work/$b-batch/jobs.jsonl -j $ncores --no-progress")
done
for b in before after; do
  dir=${!b}
  commands+=("$dir/vthost render $dir/Tonvane.so $in $work/$b.wav --set band2.enabled=on --chunk 512")
done
: >"$work/times.txt"
for round in $(seq "$runs"); do
  for c in "${!names[@]}"; do
    taskset -c "$cores" hyperfine -N --runs 1 --export-csv "$work/run.csv" -n "${names[$c]}" "${commands[$c]}" >/dev/null
    # hyperfine's CSV: command,mean,stddev,median,user,system,min,max
    tail -n 1 "$work/run.csv" | awk -F, -v c="$c" '{ print c, $2, $5 + $6 }' >>"$work/times.txt"
  done
done

median() {  # median CONTENDER COLUMN (2 wall, 3 CPU)
  awk -v c="$1" -v k="$2" '$1 == c { print $k }' "$work/times.txt" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf 'medians of %d rounds; %d jobs at once in the batch (%s)\n' "$runs" "$ncores" "$(cat "$work/after.loudness" | tr '\n' ';')"
printf '%-16s %10s %10s\n' "" "wall s" "CPU s"
for c in "${!names[@]}"; do printf '%-16s %10.3f %10.3f\n' "${names[$c]}" "$(median "$c" 2)" "$(median "$c" 3)"; done
for pair in "render 0 1" "batch 2 3" "chunked 4 5"; do
  set -- $pair
  awk -v n="$1" -v wb="$(median "$2" 2)" -v wa="$(median "$3" 2)" -v cb="$(median "$2" 3)" -v ca="$(median "$3" 3)" \
    'BEGIN { printf "%-7s after / before: wall %.3f, CPU %.3f\n", n, wa / wb, ca / cb }'
done
