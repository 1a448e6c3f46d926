#!/usr/bin/env bash
# The main job: builds the plug-in and the command-line host, then shows the
# plug-in's registration, About text and parameters.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target Tonvane vthost
build/linux/vthost info build/linux/Tonvane.so
