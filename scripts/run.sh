#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${KESTRUNE_RUN_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The richest demonstration the project has so far: the simulated control
# module runs on the simulated CAN bus (defined by simbus.ini beside the
# programs), and the command-line probe reads its identification and one data
# block over KWP2000 through the communication library and the simulated
# "USB LINK CAN #1" adapter. Arguments, when given, are probe commands instead.
bin="$(cd "$build/bin" && pwd)"
export KESTRUNE_SIMBUS="$bin/simbus.ini"
simlog=$(mktemp)
"$bin/ecusim" run "$bin/demo-module.xml" >"$simlog" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$simlog"' EXIT
for _ in $(seq 50); do
  grep -q "ecusim: ready" "$simlog" && break
  kill -0 $sim 2>/dev/null || { cat "$simlog"; exit 1; }
  sleep 0.1
done
cat "$simlog"

if (($#)); then
  "$bin/netprobe" "$@"
else
  "$bin/netprobe" enum acquire "USB LINK CAN #1" setcan - 500 11 \
    open-kwp - 7E0 7E8 F1 10 \
    sendreceive - - "22 F1 90" \
    sendreceive - - "21 01"
fi
