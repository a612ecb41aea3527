#!/bin/bash
# Crawl benchmark: a deterministic synthetic site of 2,000 and 10,000 pages
# (10 to 40 links a page, shared images, directories named with and without
# their trailing slash, query links), served by lighttpd on 127.0.0.1, mirrored
# by ravelstan ("sleep 0") and by wget with link conversion in the same run.
# Prints pages per second for each, their ratio, the growth from the small to
# the large site and ravelstan's peak memory.
#
#   bash bench/crawl_bench.sh [BUILD_DIR] [SIZES...]     (default: build 2000 10000)
# BENCH_TMP picks the file system the site and both mirrors live on (/tmp).
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
shift || true
sizes=${*:-"2000 10000"}
ravelstan="$root/$build/ravelstan"
[ -x "$ravelstan" ] || { echo "no $ravelstan: build it first (Release)"; exit 1; }
command -v lighttpd >/dev/null || command -v /usr/sbin/lighttpd >/dev/null ||
  { echo "lighttpd is needed (apt-get install lighttpd)"; exit 1; }
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)
command -v wget >/dev/null || { echo "wget is needed"; exit 1; }

work=$(mktemp -d "${BENCH_TMP:-/tmp}/crawlbench-XXXXXX")
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

gen_site() {  # gen_site DIR N
  python3 - "$1" "$2" <<'EOF'
import os, sys
out, n = sys.argv[1], int(sys.argv[2])
per_dir = 50
gif = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"
state = 12345
def rnd(k):
    global state
    state = (state * 1103515245 + 12345) & 0x7fffffff
    return state % k
def page_path(i):
    return "index.html" if i == 0 else "d%d/p%d.html" % (i // per_dir, i)
os.makedirs(os.path.join(out, "img"), exist_ok=True)
for k in range(20):
    open(os.path.join(out, "img", "i%d.gif" % k), "wb").write(gif)
dirs = (n + per_dir - 1) // per_dir
for d in range(dirs):
    os.makedirs(os.path.join(out, "d%d" % d), exist_ok=True)
    # the directory's own index, reached by links with and without the slash
    open(os.path.join(out, "d%d" % d, "index.html"), "w").write(
        '<html><body><a href="/d%d/p%d.html">first</a></body></html>\n' % (d, max(1, d * per_dir)))
for i in range(n):
    links = []
    # a chain keeps every page reachable
    if i + 1 < n:
        links.append("/" + page_path(i + 1))
    for _ in range(10 + rnd(31) - 1):
        links.append("/" + page_path(rnd(n)))
    d = rnd(dirs)
    links.append("/d%d" % d if rnd(2) else "/d%d/" % d)
    if rnd(4) == 0:
        links.append("/%s?q=%d" % (page_path(rnd(n)), rnd(3)))
    body = ["<html><head><title>Page %d</title></head><body>" % i]
    for k in range(3):
        body.append('<img src="/img/i%d.gif" alt="">' % rnd(20))
    for l in links:
        body.append('<a href="%s">link</a>' % l)
    body.append("</body></html>\n")
    p = os.path.join(out, page_path(i))
    open(p, "w").write("\n".join(body))
EOF
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

printf "%-7s %-10s %10s %10s %12s\n" pages tool seconds pages/s peak-MB
declare -A rate
for n in $sizes; do
  site="$work/site$n"
  gen_site "$site" "$n"
  cat >"$work/lighttpd.conf" <<EOF
server.document-root = "$site"
server.port = $port
server.bind = "127.0.0.1"
server.max-keep-alive-requests = 0
index-file.names = ( "index.html" )
mimetype.assign = ( ".html" => "text/html", ".gif" => "image/gif" )
EOF
  "$LIGHTTPD" -D -f "$work/lighttpd.conf" &
  server=$!
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break
    sleep 0.1
  done

  cat >"$work/run.cfg" <<EOF
interactive false
user bench@localhost
localpath $work/rv$n
sleep 0
restrictdepth 0
update-file true
add http://127.0.0.1:$port/index.html
EOF
  stats=$(python3 - "$ravelstan" "$work/run.cfg" <<'EOF'
import resource, subprocess, sys, time
t = time.monotonic()
subprocess.run([sys.argv[1], sys.argv[2]], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, check=False)
dt = time.monotonic() - t
print("%.3f %.1f" % (dt, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0))
EOF
)
  rt=${stats% *}; rmem=${stats#* }
  rpages=$(find "$work/rv$n" -type f ! -path '*/img/*' ! -name locindex.html ! -name mapindex.html ! -name update.cfg | wc -l)

  t0=$(date +%s.%N)
  wget -q -r -l 0 -k -P "$work/wg$n" "http://127.0.0.1:$port/index.html" || true
  t1=$(date +%s.%N)
  wt=$(echo "$t1 - $t0" | bc -l)
  wpages=$(find "$work/wg$n" -type f ! -path '*/img/*' | wc -l)

  kill "$server"; wait "$server" 2>/dev/null || true; server=

  rr=$(echo "$rpages / $rt" | bc -l)
  wr=$(echo "$wpages / $wt" | bc -l)
  printf "%-7s %-10s %10.2f %10.0f %12s\n" "$n" ravelstan "$rt" "$rr" "$rmem"
  printf "%-7s %-10s %10.2f %10.0f %12s\n" "$n" wget "$wt" "$wr" "-"
  printf "%-7s ravelstan/wget speed ratio: %.2f  (files: ravelstan %d, wget %d)\n" "$n" \
    "$(echo "$rr / $wr" | bc -l)" "$rpages" "$wpages"
  rate[$n]=$rt
done
set -- $sizes
if [ $# -ge 2 ]; then
  printf "time of the %s-page run over the %s-page run: %.2f\n" "$2" "$1" \
    "$(echo "${rate[$2]} / ${rate[$1]}" | bc -l)"
fi
