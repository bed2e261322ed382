#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${KESTRUNE_RUN_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The road of one request, still without windows: the simulated demo vehicle
# runs on the simulated CAN bus (defined by simbus.ini beside the programs);
# the network object acquires the simulated "USB LINK CAN #1" adapter,
# applies the demo configuration (config1.dat), connects the engine module
# (identification, database, compatibility), reads it with "Download",
# changes the idle speed, writes it with "Upload" and reads it again.
# Arguments, when given, are commands of the library probe instead.
bin="$(cd "$build/bin" && pwd)"
export KESTRUNE_SIMBUS="$bin/simbus.ini"
simlog=$(mktemp)
"$bin/ecusim" run "$bin/demo-vehicle.xml" >"$simlog" 2>&1 &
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
  "$bin/vehicledemo"
fi
