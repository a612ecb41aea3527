#!/bin/bash
# robots.txt benchmark: the CPU time ravelstan takes to read a server's
# robots.txt of many rules, which once grew with the square of their number.
#
#   bash bench/robots_bench.sh [-b BUILD_DIR] [-k] [RULES]
#
# For RULES rules (default 40000) four robots.txt files are written, each
# served by tests/tools/scriptserver.py on 127.0.0.1 with a one-link start
# page "/" (which no rule forbids), and ravelstan (restrictdepth 1, sleep 0,
# a local path) reads it:
#   named      "User-agent: ravelstan" and RULES rules (stored as Forbid)
#   star       "User-agent: *" and RULES rules, with exclusion on (Disallow)
#   wildcards  "User-agent: *" and rules with a star inside, in rising order
#   oversized  10 MiB of rules: only the first 500 KiB are read
# The rules are kept short (paths of one to three characters, some of them
# bytes above 127) so that RULES of them fit in the 500 KiB read. Every run
# shows the rules the logs record, the file's size, and ravelstan's CPU time
# (user and system) and peak memory from /usr/bin/time; the target is under
# one second of CPU for 40,000 rules.
#
# BUILD_DIR holds a Release ravelstan (default build-bench, configured when
# missing, brought up to date every time). -k keeps the work folder.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-bench
keep=0
while getopts "b:k" opt; do
  case $opt in
    b) build=$OPTARG ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-k] [RULES]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
rules=${1:-40000}
case $build in /*) ;; *) build=$root/$build ;; esac

[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y time >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "configuring a Release build in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target ravelstan >/dev/null
ravelstan=$build/ravelstan

work=$(mktemp -d "${BENCH_TMP:-/tmp}/robotsbench-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 - "$work" "$rules" <<'EOF'
import itertools, os, sys
work, count = sys.argv[1], int(sys.argv[2])
# Path characters: no '#', '*', blank or control; bytes above 127 widen the
# alphabet so that short paths suffice (letters once: rules ignore case).
alphabet = [bytes([c]) for c in b"0123456789abcdefghijklmnopqrstuvwxyz-._~!$&'()+,;=:@"]
alphabet += [bytes([c]) for c in range(0x80, 0x100)]
def paths():
    for n in itertools.count(1):
        for t in itertools.product(alphabet, repeat=n):
            yield b"".join(t)
def write(name, agent, lines):
    d = os.path.join(work, name, "server")
    os.makedirs(d)
    with open(os.path.join(d, "robots"), "wb") as f:
        f.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nUser-agent: " + agent + b"\n")
        for line in lines:
            f.write(line)
    with open(os.path.join(d, "index"), "wb") as f:
        f.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<a href=\"a.html\">a</a>\n")
    with open(os.path.join(d, "routes"), "w") as f:
        f.write("GET /robots.txt robots\nGET / index\n")
def rules(n, form=b"Disallow:%s\n"):
    return (form % p for p in itertools.islice(paths(), n))
write("named", b"ravelstan", rules(count))
write("star", b"*", rules(count))
write("wildcards", b"*", (b"Disallow:a*%06d\n" % i for i in range(count * 2 // 3)))
write("oversized", b"ravelstan", rules(10 * 1024 * 1024 // 14))
EOF

printf '%-10s %8s %10s %8s %8s %9s\n' case rules bytes user sys maxKiB
for name in named star wildcards oversized; do
  dir=$work/$name
  python3 "$root/tests/tools/scriptserver.py" --dir "$dir/server" --record "$dir/requests" \
    --port-file "$dir/port" --max-seconds 600 &
  server=$!
  for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
  port=$(cat "$dir/port")
  exclusion=false
  [ "$name" = named ] || [ "$name" = oversized ] || exclusion=true
  cat > "$dir/run.cfg" <<CFG
interactive false
user bench@example.org
sleep 0
localpath $dir/mirror
restrictdepth 1
exclusion $exclusion
add http://localhost:$port/
CFG
  (cd "$dir" && /usr/bin/time -f '%U %S %M' -o "$dir/time" "$ravelstan" run.cfg >/dev/null 2>&1)
  kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; server=
  read -r user sys mem < "$dir/time"
  stored=$(grep -c 'robots.txt restriction' "$dir/mirror/locindex.html" || true)
  size=$(stat -c %s "$dir/server/robots")
  printf '%-10s %8s %10s %8s %8s %9s\n' "$name" "$stored" "$size" "$user" "$sys" "$mem"
  if grep -q 'the rest is ignored' "$dir/mirror/locindex.html"; then
    echo "           (logged: robots.txt longer than 500 KiB: the rest is ignored)"
  fi
done
