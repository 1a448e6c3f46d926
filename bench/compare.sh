#!/usr/bin/env bash
# Whole-process comparison of `vthost render` with sox and ffmpeg on the same
# 44100 Hz stereo 16-bit pink noise, through three peaking bands of matching
# centre, width and gain, single-threaded, every process pinned to one core.
#
#   bench/compare.sh [ROUNDS] [MINUTES]
#       ROUNDS   rounds of the timed comparison (default 7)
#       MINUTES  length of its file (default 3)
#   BUILD=build/linux by default; CORE=the last core by default.
#
# 1. Wall time and peak memory (maximum resident set) of each whole process,
#    vthost with its default options and bands 1 to 3 on at their defaults.
#    Every round runs the three tools once, in alternation, so a change of
#    machine load touches them alike; the medians and their ratios follow.
# 2. Peak memory of each for 3 and 12 minutes of the same noise.
# 3. vthost in host-like spans of 1/30 s played in order, at quality 1 and 0,
#    for 1 and 16 minutes: the render's own wall time per span (printed by
#    vthost), median over the rounds; the ratio 16 / 1 minutes shows whether a
#    span costs more the longer the layer.
#
# Settings to the others' parameters (fs = 44100 Hz):
#   centre  f / 0.98 Hz: the plug-in maps 0.49 fs, not 0.5 fs, to pi
#   width   B percent of 0..pi = B * fs / 200 Hz (sox "h", ffmpeg t=h)
#   gain    boost/cut g percent = g * 20 log10(4) / 100 dB
# Centre and peak gain match exactly. The width is measured at other edges:
# ours where |H|^2 = (1 + G^2) / 2, theirs at half the gain in dB; for these
# moderate gains the curves stay close, which the RMS levels printed at the
# end show.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-7}
minutes=${2:-3}
build=${BUILD:-build/linux}
core=${CORE:-$(($(nproc) - 1))}
vthost=$build/vthost
work=$build/compare

need=()
for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null || need+=("$tool")
done
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "compare.sh: missing ${need[*]}; install them (scripts/install-deps.sh bench)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if [ ! -x "$vthost" ]; then
  echo "compare.sh: $vthost not built (cmake --preset linux && cmake --build --preset linux)" >&2
  exit 1
fi

mkdir -p "$work"
noise() {  # noise MINUTES: the file's path, made once
  local file=$work/pink-$1min.wav
  [ -f "$file" ] || sox -R -n -r 44100 -c 2 -b 16 -e signed-integer "$file" synth $(($1 * 60)) pinknoise gain -9
  echo "$file"
}

# The plug-in's defaults: frequency (Hz), bandwidth (percent), boost/cut (percent).
freq=(1000 5000 10000)
width=(20 20 20)
boost=(50 50 50)

vt_set=()
sox_eq=()
ff_eq=()
for k in 0 1 2; do
  vt_set+=(--set "band$((k + 1)).enabled=on")
  read -r hz wid db < <(awk -v f="${freq[$k]}" -v b="${width[$k]}" -v g="${boost[$k]}" \
    'BEGIN { printf "%.4f %.4f %.6f\n", f / 0.98, b * 44100 / 200, g * 20 * log(4) / log(10) / 100 }')
  sox_eq+=(equalizer "$hz" "${wid}h" "$db")
  ff_eq+=("equalizer=f=$hz:t=h:w=$wid:g=$db:precision=f64")
done
ff_chain=$(IFS=,; echo "${ff_eq[*]}")

# measure NAME CMD...: runs CMD pinned, appends "NAME seconds kibibytes" to $work/runs.
measure() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/rss" taskset -c "$core" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $(tail -n 1 "$work/rss")" \
    >>"$work/runs"
}

run_all() {  # run_all INPUT TAG
  measure "vthost$2" "$vthost" render "$1" "$work/out-vthost.wav" --no-progress "${vt_set[@]}"
  measure "sox$2" sox -V1 "$1" "$work/out-sox.wav" "${sox_eq[@]}"
  measure "ffmpeg$2" ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$1" -af "$ff_chain" "$work/out-ffmpeg.wav"
}

median_of() {  # median_of NAME COLUMN: the median of one column of one name's runs
  awk -v name="$1" -v col="$2" '$1 == name { v[++n] = $col }
    END {
      for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      print n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }' "$work/runs"
}

input=$(noise "$minutes")
rm -f "$work/runs"
echo "== $rounds rounds, $minutes minutes of 44100 Hz stereo 16-bit, core $core: vthost, sox, ffmpeg"
for r in $(seq 1 "$rounds"); do run_all "$input" ""; done
for tool in vthost sox ffmpeg; do
  printf "%-7s wall %7.3f s   peak memory %6.1f MiB\n" "$tool" "$(median_of "$tool" 2)" \
    "$(awk -v k="$(median_of "$tool" 3)" 'BEGIN { print k / 1024 }')"
done
awk -v v="$(median_of vthost 2)" -v s="$(median_of sox 2)" -v f="$(median_of ffmpeg 2)" \
  'BEGIN { printf "vthost / ffmpeg wall: %.2f   vthost / sox wall: %.2f\n", v / f, v / s }'

echo "== peak memory by length (one run each)"
for m in 3 12; do
  run_all "$(noise "$m")" "-$m"
  printf "%2d minutes:" "$m"
  for tool in vthost sox ffmpeg; do
    printf "   %s %6.1f MiB" "$tool" "$(awk -v k="$(median_of "$tool-$m" 3)" 'BEGIN { print k / 1024 }')"
  done
  echo
done
awk -v a="$(median_of vthost-3 3)" -v b="$(median_of vthost-12 3)" \
  'BEGIN { printf "vthost 12 minutes - 3 minutes: %.1f MiB\n", (b - a) / 1024 }'

echo "== vthost in spans of 1/30 s, in order: render wall time per span (median of $rounds)"
for q in 1 0; do
  for m in 1 16; do
    file=$(noise "$m")
    for r in $(seq 1 "$rounds"); do
      taskset -c "$core" "$vthost" render "$file" "$work/out-spans.wav" --no-progress --quality "$q" \
        --span 0.0333333333 "${vt_set[@]}" |
        awk -v name="span-q$q-$m" '/ spans / { for (i = 1; i <= NF; i++) if ($i == "spans") spans = $(i + 1) + 0 }
          /wall time/ { print name, $3 / spans * 1e6, 0 }' >>"$work/runs"
    done
  done
  awk -v a="$(median_of "span-q$q-1" 2)" -v b="$(median_of "span-q$q-16" 2)" -v q="$q" \
    'BEGIN { printf "quality %d: 1 minute %7.1f us   16 minutes %7.1f us   ratio %.3f\n", q, a, b, b / a }'
done

echo "== RMS level of each 12-minute output (dB), the input first"
for f in "$(noise 12)" "$work/out-vthost.wav" "$work/out-sox.wav" "$work/out-ffmpeg.wav"; do
  printf "%-40s %s\n" "$(basename "$f")" "$(sox "$f" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }')"
done
