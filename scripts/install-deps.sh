#!/usr/bin/env bash
# Installs the Debian packages a job needs, when missing.
# Usage: scripts/install-deps.sh build|test|bench
# As root it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

base=(g++ cmake ninja-build pkg-config googletest libbenchmark-dev libsndfile1-dev libebur128-dev libcairo2-dev libfftw3-dev
  libcli11-dev nlohmann-json3-dev nettle-dev libcpp-httplib-dev)
case "${1:-build}" in
  build) want=("${base[@]}") ;;
  # The sound-file tests make their lossy and foreign inputs with ffmpeg and
  # sox; the batch tests start a Slurm cluster of this machine; the preview's
  # page tests drive Debian's chromium from python3-selenium; the validator's
  # report and signal tests are python3 scripts.
  test) want=("${base[@]}" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev
    ffmpeg sox slurm-wlm munge python3 chromium chromium-driver python3-selenium) ;;
  bench) want=("${base[@]}" sox ffmpeg hyperfine) ;;
  *) echo "usage: $0 build|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
