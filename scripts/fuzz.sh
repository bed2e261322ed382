#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) in a build folder of their own and
# runs them on their corpora.
#
#   scripts/fuzz.sh [TARGET] [SECONDS]
#
# TARGET: one target (fuzz_s19 or s19), or "all" (the default): every target.
# SECONDS: how long each target runs (default 60). Two targets run at a time
# (KESTRUNE_FUZZ_JOBS); the build uses KESTRUNE_JOBS cores (default: all).
#
# Per target, below the build folder (KESTRUNE_FUZZ_BUILD, default build-fuzz):
#   seeds/<target>/     seeds made by the build (fixtures and regression inputs)
#   corpus/<target>/    what the runs found worth keeping; grows from run to run
#   findings/<target>/  inputs that crashed or broke a property
#   logs/<target>.log   the fuzzer's output
# A summary line per target gives its executions and coverage (cov: and ft:
# from libFuzzer's last status line). The exit status is 1 when any target
# had a finding. KESTRUNE_FUZZ_ARGS adds libFuzzer options to every run;
# tests/fuzz/options/ holds a target's own dictionary and options.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KESTRUNE_FUZZ_BUILD:-build-fuzz}
target=${1:-all}
seconds=${2:-60}
parallel=${KESTRUNE_FUZZ_JOBS:-2}
jobs=${KESTRUNE_JOBS:-$(nproc)}
# What one input may make the program allocate: a load may claim 64 MiB for
# one variable; far more than that from a few kilobytes of input is a finding.
rss_limit_mb=${KESTRUNE_FUZZ_RSS_MB:-2048}
malloc_limit_mb=${KESTRUNE_FUZZ_MALLOC_MB:-512}
# Seconds one input may take before it counts as a hang. The seeds' longest
# inputs take a few seconds under the sanitizers on an idle core; a machine
# with every core busy stretches that several times over.
unit_timeout=${KESTRUNE_FUZZ_UNIT_TIMEOUT:-60}

case "$target" in
  all) ;;
  fuzz_*) ;;
  *) target="fuzz_$target" ;;
esac

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=${KESTRUNE_FUZZ_CC:-clang-14} CXX=${KESTRUNE_FUZZ_CXX:-clang++-14} \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
          -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
fi
if [ "$target" = all ]; then
  cmake --build "$build" -j "$jobs" --target fuzz_all
  targets=$(cd "$build/fuzz-bin" && ls fuzz_* | sort)
else
  cmake --build "$build" -j "$jobs" --target "$target"
  targets=$target
fi

mkdir -p "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export QT_QPA_PLATFORM=offscreen

# A target's own options: tests/fuzz/options/<target>.dict (a dictionary) and
# <target>.options (libFuzzer options, one "name=value" a line).
target_args() {
  local t=$1 dir=tests/fuzz/options line
  [ -f "$dir/$t.dict" ] && echo "-dict=$PWD/$dir/$t.dict"
  if [ -f "$dir/$t.options" ]; then
    while IFS= read -r line; do
      case "$line" in ''|'#'*) ;; *) echo "-$line" ;; esac
    done <"$dir/$t.options"
  fi
  return 0
}

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  local status=0
  # shellcheck disable=SC2086,SC2046
  nice "$build/fuzz-bin/$t" -max_total_time="$seconds" -timeout="$unit_timeout" \
    -rss_limit_mb="$rss_limit_mb" -malloc_limit_mb="$malloc_limit_mb" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" $(target_args "$t") ${KESTRUNE_FUZZ_ARGS:-} \
    "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$t.status"
}

running=0
for t in $targets; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait

failed=0
for t in $targets; do
  log="$build/logs/$t.log"
  status=$(cat "$build/logs/$t.status" 2>/dev/null || echo 1)
  # A run that ended before its statistics (a crash while loading the
  # corpus) still gets its line.
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | awk '{print $2}')
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | awk '{print $2}')
  corpus=$(ls "$build/corpus/$t" | wc -l)
  if [ "$status" = 0 ]; then
    printf '%-16s ok       execs %-10s cov %-6s ft %-7s corpus %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corpus"
  else
    failed=1
    printf '%-16s FINDING  execs %-10s cov %-6s ft %-7s see %s and %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
      "$log" "$build/findings/$t/"
  fi
done
exit $failed
