#!/usr/bin/env bash
# Runs one fuzz target for a while on its corpus:
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a target's name (status_decoder, main_dialog, sim_requests, cp1251, format,
# receive_step, param_file, log_stream, info_reply, update_file). It builds the fuzz targets with clang in build-fuzz/ when needed; new
# inputs go to build-fuzz/corpus/TARGET (the seed corpus in fuzz/corpus/TARGET stays as
# it is), findings to build-fuzz/findings/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -d "fuzz/corpus/$target" ]; then
  echo "fuzz/run.sh: no target '$target'; known: $(ls fuzz/corpus | tr '\n' ' ')" >&2
  exit 2
fi
build=${KESTRAVA_FUZZ_BUILD:-build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_FUZZ=ON \
    -DKESTRAVA_BUILD_UI=OFF -DKESTRAVA_BUILD_TESTS=OFF -DKESTRAVA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${KESTRAVA_FUZZ_JOBS:-4}" --target "fuzz_$target" >/dev/null
corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
# The receive step's streams need not be longer than about two reply buffers; longer ones
# only slow the runs down.
defaults=()
[ "$target" = receive_step ] && defaults+=(-max_len=1024)
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 \
  "${defaults[@]}" "$@" "$corpus" "fuzz/corpus/$target"
