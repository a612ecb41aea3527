#!/bin/bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, the fuzz targets over their kept corpus included.
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"
# Fuzzing proper (new inputs, with clang's fuzzer runtime) is asked for with
# FUZZ_SECONDS=N; the kept corpus is replayed by ctest either way.
if [ "${FUZZ_SECONDS:-0}" != 0 ]; then
  echo "Running each fuzz target for ${FUZZ_SECONDS} s"
  bash fuzz/run.sh "${FUZZ_SECONDS}"
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# Most end-to-end tests wait on servers and pauses rather than on a core.
ctest --output-on-failure -j"$(( $(nproc) + 2 ))" </dev/null
