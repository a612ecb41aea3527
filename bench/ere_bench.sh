#!/bin/sh
# Builds the engine benchmark with optimisation and runs it.
# Usage: bench/ere_bench.sh [output-binary]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/ere_bench}
${CXX:-c++} -std=c++20 -O2 -DNDEBUG -I"$root" "$root/bench/ere_bench.cpp" \
  "$root"/tarnik/ere/*.cpp -o "$out"
"$out"
