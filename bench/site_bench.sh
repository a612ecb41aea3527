#!/bin/bash
# Real-site benchmark: ravelstan against wget on documentation packages of
# Debian, served by nginx on 127.0.0.1, judged by whether the copies work
# offline.
#
#   bash bench/site_bench.sh [-b BUILD_DIR] [-k] [-S] [SITES...]
#
# SITES (default: python debref):
#   python  python3-doc: a Sphinx site, ~1000 pages, scripts, stylesheets
#           with queries, images, a search page
#   debref  debian-reference-en: a DocBook book, a few large pages, images
# For each site and tool, one mirror and then one refresh of a copy of it
# (cp -a, as a user copying a mirror would), each against a new nginx with
# its default "if_modified_since exact":
#   ravelstan: "offline true", "sleep 0", restricthost, restrictpath yes,
#              restrictdepth 0, fileoverwrite modified, update-file true; the
#              refresh reads the update file back.
#   wget:      wget -m -k -p -np; the refresh is the same command again.
# Shown per run: wall and CPU time (user + system) and peak memory
# (/usr/bin/time), the requests nginx logged (all, GET answered 200,
# answered 304, answered 400 or more, HEAD), files and megabytes stored, and
# over every reference in the stored HTML and CSS (fragments and other hosts
# aside): how many resolve to no local file (broken) and how many still point
# at the server. Per site: documents wget fetched that ravelstan never asked
# for (requisites: stylesheets, scripts, images, fonts, data).
# Targets: 0 broken, 0 requisites missing, a refresh fetching 0 unchanged
# documents, CPU time at most wget's.
#
# Then (unless -S) headless Chromium screenshots of one page as nginx serves
# it and as ravelstan stored it, in $SHOTS (default /tmp/site_bench_shots).
#
# BUILD_DIR holds a Release ravelstan (default build-bench, configured when
# missing, always brought up to date). -k keeps the temporary folder (under
# $BENCH_TMP, default /tmp). Installs nginx, wget, time, the documentation
# packages and (for -S off) chromium with apt-get when they are missing.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-bench
keep=0
shots=1
while getopts "b:kS" opt; do
  case $opt in
    b) build=$OPTARG ;;
    k) keep=1 ;;
    S) shots=0 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-k] [-S] [SITES...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sites=${*:-python debref}
case $build in /*) ;; *) build=$root/$build ;; esac
SHOTS=${SHOTS:-/tmp/site_bench_shots}

site_dir() {
  case $1 in
    python) echo /usr/share/doc/python3-doc/html ;;
    debref) echo /usr/share/debian-reference ;;
  esac
}
start_page() {
  case $1 in
    python) echo index.html ;;
    debref) echo index.en.html ;;
  esac
}
# the page shown in the screenshots
shot_page() {
  case $1 in
    python) echo library/functions.html ;;
    debref) echo ch01.en.html ;;
  esac
}

need=
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need="$need nginx"
command -v wget >/dev/null || need="$need wget"
[ -x /usr/bin/time ] || need="$need time"
[ -d /usr/share/doc/python3-doc/html ] || need="$need python3-doc"
# the scripts python3-doc links to
[ -f /usr/share/javascript/jquery/jquery.js ] || need="$need libjs-jquery"
[ -f /usr/share/javascript/underscore/underscore.js ] || need="$need libjs-underscore"
[ -d /usr/share/debian-reference ] || need="$need debian-reference-en"
[ "$shots" = 0 ] || command -v chromium >/dev/null || need="$need chromium"
if [ -n "$need" ]; then
  echo "installing:$need"
  DEBIAN_FRONTEND=noninteractive apt-get install -y $need >/dev/null ||
    { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y $need >/dev/null; }
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "configuring a Release build in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target ravelstan >/dev/null
ravelstan=$build/ravelstan

work=$(mktemp -d "${BENCH_TMP:-/tmp}/sitebench-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/www" "$work/nginx"
for s in $sites; do ln -s "$(site_dir "$s")" "$work/www/$s"; done
# One port for the whole run: a refresh asks the server its update file names.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
server_name=127.0.0.1:$port

# start_server LOG: nginx in the foreground, one process, logging to LOG
start_server() {
  cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  log_format bench '\$status \$body_bytes_sent \$request_method "\$request_uri" "\$http_if_modified_since"';
  access_log $1 bench;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  if_modified_since exact;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    index index.html;
  }
}
EOF
  "$NGINX" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  server=$!
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nginx did not start (see $work/nginx/error.log)" >&2
  exit 1
}

stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}

ravelstan_cfg() {  # OUT RESTRICTPATH [URL]
  cat <<EOF
interactive false
user bench@localhost
localpath $1
sleep 0
restricthost true
restrictpath $2
restrictdepth 0
fileoverwrite modified
update-file true
offline true
${3:+add $3}
EOF
}

# measure TOOL SITE PHASE: one mirror (PHASE mirror) or the refresh of a copy
# of it (PHASE refresh); prints a line of the table
measure() {
  local tool=$1 site=$2 phase=$3 out=$work/$1-$2
  local url=http://$server_name/$site/$(start_page "$site") log=$work/$tool-$site-$phase.log
  if [ "$phase" = refresh ]; then
    rm -rf "$out-copy"
    cp -a "$out" "$out-copy"
    out=$out-copy
  else
    rm -rf "$out"
  fi
  start_server "$log"
  if [ "$tool" = ravelstan ]; then
    if [ "$phase" = mirror ]; then
      ravelstan_cfg "$out" yes "$url" >"$work/run.cfg"
      set -- "$work/run.cfg"
    else
      ravelstan_cfg "$out" "/$site/" >"$work/run.cfg"
      set -- "$work/run.cfg" "$out/update.cfg"
    fi
    mkdir -p "$out"
    /usr/bin/time -v -o "$out.time" timeout 1800 "$ravelstan" "$@" \
      </dev/null >"$out.screen" 2>&1 || echo "  ravelstan ended with status $? (screen output in $out.screen)"
  else
    /usr/bin/time -v -o "$out.time" timeout 1800 wget -m -k -p -np -q -P "$out" "$url" \
      </dev/null >"$out.screen" 2>&1 || echo "  wget ended with status $? (8: server errors)"
  fi
  stop_server
  local secs cpu mem
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for (i=1;i<=n;i++) s=s*60+t[i]; print s}' "$out.time")
  cpu=$(awk -F': ' '/(User|System) time/ {s+=$2} END {printf "%.2f", s}' "$out.time")
  mem=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$out.time")
  read -r total get200 notmod failed head <<<"$(python3 "$root/bench/mirror_links.py" log "$log")"
  python3 "$root/bench/mirror_links.py" links "$out" "$server_name" --skip locindex.html \
    --skip mapindex.html --skip update.cfg --list "$out.links" >"$out.check"
  read -r files bytes _refs _local remote broken <"$out.check"
  printf "%-7s %-10s %-8s %8.2f %7s %8s %6d %6d %6d %6d %5d %6d %8.1f %7d %7d\n" "$site" "$tool" "$phase" \
    "$secs" "$cpu" "$mem" "$total" "$get200" "$notmod" "$failed" "$head" "$files" \
    "$(python3 -c "print($bytes/1048576)")" "$broken" "$remote"
  tail -n +2 "$out.check"
  echo "$site $tool $phase $cpu $get200 $broken" >>"$work/results"
}

echo "machine: $(nproc) cores; load before:$(uptime | sed 's/.*load average://')"
echo "ravelstan: $ravelstan; $(wget --version | head -1); $("$NGINX" -v 2>&1)"
printf "%-7s %-10s %-8s %8s %7s %8s %6s %6s %6s %6s %5s %6s %8s %7s %7s\n" site tool run wall-s cpu-s \
  peak-MB reqs GET200 304 fail HEAD files MB broken server
: >"$work/results"
for s in $sites; do
  for tool in ravelstan wget; do
    measure "$tool" "$s" mirror
    measure "$tool" "$s" refresh
  done
  read -r n nreq <<<"$(python3 "$root/bench/mirror_links.py" missing "$work/wget-$s-mirror.log" \
    "$work/ravelstan-$s-mirror.log" | head -1)"
  echo "$s: documents wget fetched and ravelstan did not: $n (requisites: $nreq)"
  python3 "$root/bench/mirror_links.py" missing "$work/wget-$s-mirror.log" "$work/ravelstan-$s-mirror.log" | tail -n +2
  echo "$s missing $nreq" >>"$work/results"
done
echo "load after:$(uptime | sed 's/.*load average://')"

python3 - "$work/results" <<'EOF'
import sys
r = {}
missing = {}
for line in open(sys.argv[1]):
    w = line.split()
    if w[1] == "missing":
        missing[w[0]] = int(w[2])
    else:
        r[(w[0], w[1], w[2])] = (float(w[3]), int(w[4]), int(w[5]))
print("\ntargets (ravelstan):")
for site in sorted({k[0] for k in r}):
    m, f = r.get((site, "ravelstan", "mirror")), r.get((site, "ravelstan", "refresh"))
    w = r.get((site, "wget", "mirror"))
    print("  %-7s broken local links %d (refresh copy %d): %s" % (site, m[2], f[2], "met" if m[2] == f[2] == 0 else "NOT met"))
    print("  %-7s requisites wget fetched and ravelstan did not: %d: %s" % (site, missing[site], "met" if missing[site] == 0 else "NOT met"))
    print("  %-7s refresh fetched %d documents again (site unchanged): %s" % (site, f[1], "met" if f[1] == 0 else "NOT met"))
    print("  %-7s CPU %.2f s against wget's %.2f s: %s" % (site, m[0], w[0], "met" if m[0] <= w[0] else "NOT met"))
EOF

if [ "$shots" = 1 ]; then
  mkdir -p "$SHOTS"
  start_server "$work/shots.log"
  for s in $sites; do
    page=$(shot_page "$s")
    stored=$(find "$work/ravelstan-$s" -path "*/$s/$page" | head -1)
    for which in original ravelstan; do
      if [ "$which" = original ]; then target=http://$server_name/$s/$page; else target=file://$stored; fi
      profile=$(mktemp -d "$work/chromium-XXXXXX")
      timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" --hide-scrollbars --window-size=1200,1400 \
        --virtual-time-budget=5000 --screenshot="$SHOTS/$s-$which.png" "$target" \
        >"$work/chromium.log" 2>&1 || echo "  chromium ended with status $? for $target"
    done
    echo "screenshots of $page: $SHOTS/$s-original.png $SHOTS/$s-ravelstan.png"
  done
  stop_server
fi
