#!/bin/sh
# Builds the HTML scanner benchmark with optimisation and runs it.
# Usage: bench/scan_bench.sh [tags] (made-up pages, default 40000 tags)
#        bench/scan_bench.sh FILE... (real pages, scanned for an offline copy)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${OUT:-/tmp/scan_bench}
srcs=$(ls "$root"/ravelstan/*/*.cpp | grep -v -e control/main.cpp)
${CXX:-c++} -std=c++20 -O2 -DNDEBUG -I"$root" "$root/bench/scan_bench.cpp" \
  "$root"/core/*.cpp $srcs -lncurses -lssl -lcrypto -o "$out"
"$out" "$@"
