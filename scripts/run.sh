#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${KESTRUNE_RUN_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The richest demonstration the project has so far.
exec "$build/bin/kestrune-demo" "$@"
