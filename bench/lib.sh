# Shell functions shared by the crawl benchmarks (sourced, not run).

# bench_install PACKAGE...: installs with apt-get the packages given
bench_install() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" >/dev/null ||
    { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" >/dev/null; }
}

# bench_ravelstan ROOT BUILD: a Release ravelstan in BUILD, configured when
# new and always brought up to date (an old binary would be measured otherwise)
bench_ravelstan() {
  if [ ! -f "$2/CMakeCache.txt" ]; then
    echo "configuring a Release build in $2"
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$2" -j2 --target ravelstan >/dev/null
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# wait_port PORT: 0 once something listens there (10 s at most)
wait_port() {
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$1),1)" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# server_cpu: seconds of CPU the running server ($server) has used
server_cpu() {
  awk -v t="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / t}' "/proc/$server/stat" 2>/dev/null || echo 0
}

stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}

# requests LOG: "GETs HEADs non-2xx" of one access log (combined format)
requests() {
  awk '{m=$6; gsub(/"/,"",m); if (m=="GET") g++; else if (m=="HEAD") h++; if ($9 !~ /^2/) e++}
       END {printf "%d %d %d", g, h, e}' "$1"
}

# time_stats FILE: "wall-seconds cpu-seconds peak-MB" from /usr/bin/time -v
time_stats() {
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for (i=1;i<=n;i++) s=s*60+t[i]; w=s}
              /(User|System) time/ {c+=$2}
              /Maximum resident set size/ {m=$2/1024}
              END {printf "%s %.2f %.1f", w, c, m}' "$1"
}

# bench_workdir NAME: makes the temporary folder $work; at exit the running
# $server is stopped and the folder removed (kept when $keep is 1)
bench_workdir() {
  work=$(mktemp -d "${BENCH_TMP:-/tmp}/$1-XXXXXX")
  server=
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}

bench_cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
