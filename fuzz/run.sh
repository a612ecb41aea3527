#!/bin/bash
# Runs the fuzz targets: fuzz/run.sh SECONDS [target...]
# Builds the clang/libFuzzer build when needed (FUZZ_BUILD, default
# build-fuzz), runs each target (all by default) for SECONDS with its corpus
# tests/fuzz/corpus/<target>/, and exits non-zero when any target found a
# crash, a leak, undefined behaviour or a hang. New inputs go to a scratch
# folder; with FUZZ_GROW=1 they are added to the kept corpus instead.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "Usage: $0 SECONDS [target...]" >&2
  exit 2
fi
seconds=$1
shift

# clang with the fuzzer runtime, cmake, ncurses (Debian names).
fuzzer_links() {
  command -v clang++ >/dev/null || return 1
  local dir
  dir=$(mktemp -d) || return 1
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
    >"$dir/t.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1
  local ok=$?
  rm -rf "$dir"
  return $ok
}
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/ncurses.h ] || need+=(libncurses-dev)
fuzzer_links || need+=(clang libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q "${need[@]}" >/dev/null ||
    $SUDO apt-get install -y -q clang "libclang-rt-$(clang --version 2>/dev/null |
      sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)-dev" >/dev/null
  if ! fuzzer_links; then
    echo "fuzz: clang cannot link -fsanitize=fuzzer" >&2
    exit 2
  fi
fi

build=${FUZZ_BUILD:-build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DFUZZ=ON -DBUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 2
fi

all=()
for src in fuzz/fuzz_*.cpp; do
  all+=("$(basename "$src" .cpp)")
done
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 || {
  tail -30 "$build/fuzz-build.log" >&2
  exit 2
}

# Longest input worth trying per target: pages and documents are longer
# than header, URL and pattern texts.
max_len() {
  case $1 in
    fuzz_html | fuzz_tarnik_scan) echo 16384 ;;
    fuzz_tarnik_rules | fuzz_keywords | fuzz_imagemap | fuzz_css) echo 8192 ;;
    fuzz_header | fuzz_robots) echo 4096 ;;
    *) echo 1024 ;;
  esac
}

crashes=$(mktemp -d /tmp/fuzz-crashes-XXXXXX)
scratch=$(mktemp -d /tmp/fuzz-corpus-XXXXXX)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for t in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/$t
  mkdir -p "$corpus" "$crashes/$t"
  if [ "${FUZZ_GROW:-0}" = 1 ]; then
    dirs=("$corpus")
  else
    mkdir -p "$scratch/$t"
    dirs=("$scratch/$t" "$corpus")
  fi
  log=$crashes/$t.log
  "$build/fuzz/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$crashes/$t/" "${dirs[@]}" </dev/null >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(ls "$crashes/$t" | wc -l)
  if [ $rc -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "$t: FAILED (exit $rc) after ${runs:-?} executions; see $log and $crashes/$t/"
    grep -m3 -E 'ERROR|SUMMARY|runtime error' "$log" | sed 's/^/  /'
  else
    echo "$t: ok, ${runs:-?} executions in ${seconds}s"
  fi
done
rm -rf "$scratch"
if [ $failed -eq 0 ]; then
  rm -rf "$crashes"
  exit 0
fi
exit 1
