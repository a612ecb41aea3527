#!/bin/bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test.
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"
# Every fuzz target runs briefly, so that all of them keep building and
# their kept corpus still passes (FUZZ_SECONDS=0 skips this).
if [ "${FUZZ_SECONDS:-3}" != 0 ]; then
  echo "Running each fuzz target for ${FUZZ_SECONDS:-3} s"
  bash fuzz/run.sh "${FUZZ_SECONDS:-3}"
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j"$(nproc)" </dev/null
