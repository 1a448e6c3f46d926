#!/usr/bin/env bash
# Whole-process comparison of Tonvane's render with sox and ffmpeg: the same
# 10-minute 44100 Hz stereo 16-bit pink noise through three peaking bands of
# matching centre, width and gain, single-threaded, each tool run as a whole
# process. Every round runs all six commands once (in alternation, so a
# change of machine load touches them alike); each tool's time is net of its
# own copy of the file without filtering (vthost render --quality -1, sox
# with no effect, ffmpeg -af anull), taken in the same round.
#
#   bench/compare.sh [ROUNDS]     (default 7; BUILD=build/linux by default)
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
build=${BUILD:-build/linux}
vthost=$build/vthost
work=$build/compare
frames=$((44100 * 600))

need=()
for tool in sox ffmpeg hyperfine; do
  command -v "$tool" >/dev/null || need+=("$tool")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "compare.sh: missing ${need[*]}; install them (Debian: apt-get install ${need[*]})" >&2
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
input=$work/pink.wav
if [ ! -f "$input" ]; then
  sox -R -n -r 44100 -c 2 -b 16 -e signed-integer "$input" synth 600 pinknoise gain -9
fi

# The plug-in's settings: frequency (Hz), bandwidth (percent), boost/cut (percent).
freq=(1000 4000 10000)
width=(5 10 15)
boost=(40 -60 50)

vt_set=()
sox_eq=()
ff_eq=()
for k in 0 1 2; do
  b=$((k + 1))
  vt_set+=(--set "band$b.enabled=on" --set "band$b.frequency=${freq[$k]}"
           --set "band$b.bandwidth=${width[$k]}" --set "band$b.boost=${boost[$k]}")
  read -r hz wid db < <(awk -v f="${freq[$k]}" -v b="${width[$k]}" -v g="${boost[$k]}" \
    'BEGIN { printf "%.4f %.4f %.6f\n", f / 0.98, b * 44100 / 200, g * 20 * log(4) / log(10) / 100 }')
  sox_eq+=(equalizer "$hz" "${wid}h" "$db")
  ff_eq+=("equalizer=f=$hz:t=h:w=$wid:g=$db:precision=f64")
done
ff_chain=$(IFS=,; echo "${ff_eq[*]}")

names=(vthost vthost-copy sox sox-copy ffmpeg ffmpeg-copy)
commands=(
  "$vthost render $input $work/out-vthost.wav --no-progress ${vt_set[*]}"
  "$vthost render $input $work/out-vthost-copy.wav --no-progress --quality -1"
  "sox $input $work/out-sox.wav ${sox_eq[*]}"
  "sox $input $work/out-sox-copy.wav"
  "ffmpeg -v error -y -threads 1 -filter_threads 1 -i $input -af $ff_chain $work/out-ffmpeg.wav"
  "ffmpeg -v error -y -threads 1 -filter_threads 1 -i $input -af anull $work/out-ffmpeg-copy.wav"
)

echo "== $rounds rounds of: ${names[*]}"
rm -f "$work"/round-*.csv
for r in $(seq 1 "$rounds"); do
  hyperfine -N --style none --runs 1 --export-csv "$work/round-$r.csv" "${commands[@]}" >/dev/null
  echo "round $r done"
done

# Per round: seconds of each command, in the order above; then per tool the
# median over the rounds of (filter - copy), as ns per frame, and the ratios.
awk -F, -v frames="$frames" -v rounds="$rounds" '
  FNR == 1 { next }
  { i = (FNR - 2); t[FILENAME, i] = $(NF - 6); files[FILENAME] = 1 }
  function median(a, n,   i, j, x) {
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    split("vthost sox ffmpeg", tool, " ")
    for (k = 1; k <= 3; k++) {
      n = 0
      for (f in files) { n++; net[n] = t[f, 2 * (k - 1)] - t[f, 2 * (k - 1) + 1]; whole[n] = t[f, 2 * (k - 1)] }
      m[k] = median(net, n); w[k] = median(whole, n)
      printf "%-7s whole %7.3f s   net of copy %7.3f s   %6.2f ns/frame\n", tool[k], w[k], m[k], m[k] * 1e9 / frames
    }
    printf "ffmpeg (f64) / vthost: %.2f times the throughput\n", m[3] / m[1]
    printf "sox / vthost:          %.2f times the throughput\n", m[2] / m[1]
  }' "$work"/round-*.csv

echo "== RMS level of each output (dB), the input first"
for f in "$input" "$work/out-vthost.wav" "$work/out-sox.wav" "$work/out-ffmpeg.wav"; do
  printf "%-40s %s\n" "$(basename "$f")" "$(sox "$f" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }')"
done
