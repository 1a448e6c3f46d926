#!/usr/bin/env bash
# The main job: builds the plug-in and the command-line host, then renders the
# built-in demo audio through the plug-in into out/demo/ and prints the paths.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target Tonvane vthost
build/linux/vthost demo build/linux/Tonvane.so --out out/demo
echo
echo "Demo files:"
for f in demo-input.wav demo-output.wav demo-graph.png; do
  echo "  $PWD/out/demo/$f"
done
