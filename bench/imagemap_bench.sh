#!/bin/sh
# Builds the image-map conversion benchmark with optimisation and runs it.
# Usage: bench/imagemap_bench.sh [output-binary]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/imagemap_bench}
srcs=$(ls "$root"/ravelstan/*/*.cpp | grep -v -e control/main.cpp)
${CXX:-c++} -std=c++20 -O2 -DNDEBUG -I"$root" "$root/bench/imagemap_bench.cpp" \
  "$root"/core/*.cpp $srcs -lncurses -lssl -lcrypto -o "$out"
"$out"
