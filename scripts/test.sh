#!/usr/bin/env bash
# Sets up, builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test; then runs each fuzz target briefly on its corpus (scripts/fuzz.sh; KESTRUNE_FUZZ=0
# leaves that out, KESTRUNE_FUZZ_SECONDS sets the seconds per target, default 12). The
# tests and the fuzz targets share one build: the libraries are compiled once.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Cache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

build=${KESTRUNE_TEST_BUILD:-build-test}
jobs=${KESTRUNE_JOBS:-$(nproc)}
cc=${KESTRUNE_TEST_CC:-clang-14} cxx=${KESTRUNE_TEST_CXX:-clang++-14}
# A build folder made with another compiler starts again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$cxx\$" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
      -DKESTRUNE_SANITIZE=ON -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=ON -DKESTRUNE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export KESTRUNE_BIN_DIR="$(cd "$build" && pwd)/bin" KESTRUNE_SOURCE_DIR="$PWD"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"

if [ "${KESTRUNE_FUZZ:-1}" != 0 ]; then
  KESTRUNE_JOBS="$jobs" KESTRUNE_FUZZ_BUILD="$build" bash scripts/fuzz.sh all "${KESTRUNE_FUZZ_SECONDS:-12}"
fi
