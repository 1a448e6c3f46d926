#!/usr/bin/env bash
# Builds every preset (native, sanitizers, Windows), then runs all their
# tests, so that each build's tests also check the other platform's plug-in;
# the Windows tests run under wine, and the tsan preset builds and runs only
# the thread tests. Then a bounded run of the command fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
status=0
presets=(linux asan windows tsan)
for preset in "${presets[@]}"; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in "${presets[@]}"; do
  echo "== $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done

# The command fuzzer: a clang build of its own (libFuzzer with ASan and
# UBSan), run for TONVANE_FUZZ_SECONDS from the corpus in tests/fuzz/corpus.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz || status=1
exit $status
