#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${KESTRUNE_RUN_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The simulated demo vehicle runs on the simulated CAN bus (defined by
# simbus.ini beside the programs); the program finds the simulated
# "USB LINK CAN #1" adapter through the communication library and the demo
# configuration (config1.dat). Log on as Technician / "service" (or
# Administrator / "demo"), select the engine module in the workspace window
# and choose Read (the README tells the rest). Without a display the same
# road runs through the program's windows drawn off screen and is printed
# (vehicledemo: logon, connect, read, each tab, clear a fault, write a
# changed idle speed, read again, save). "--report FILE.pdf" runs that road
# and then prints the document's service report to FILE.pdf, display or not.
# Other arguments are commands of the library probe instead.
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

if [[ "${1:-}" == --report ]]; then
  "$bin/vehicledemo" "$@"
elif (($#)); then
  "$bin/netprobe" "$@"
elif [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  "$bin/Kestrune"
else
  echo "No display: running the command-line demonstration instead of the program."
  "$bin/vehicledemo"
  echo "To see the program's windows, run this command on a machine with a display, or through a remote desktop or X forwarding (ssh -X)."
fi
