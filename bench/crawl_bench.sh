#!/bin/bash
# Crawl benchmark: ravelstan against wget on a deterministic synthetic site.
#
#   bash bench/crawl_bench.sh [-b BUILD_DIR] [-r RUNS] [-k] [SIZES...]
#   bash bench/crawl_bench.sh BUILD_DIR [-r RUNS] [-k] [SIZES...]
#
# For each size (default 2000 10000) gen_site.py writes the site (10 to 40
# links a page, shared images, directory links with and without their slash,
# query links); lighttpd serves it on a free 127.0.0.1 port with its own
# configuration in a temporary folder, started afresh for every measurement so
# that its access log counts the requests of one tool. ravelstan ("sleep 0",
# restrictdepth 0, a local path, update file) and wget (-r -l inf -k -np)
# mirror the same site RUNS times each (default 2), alternating. Every run
# shows the wall time, pages per second (documents the tool stored over the
# wall time), the tool's CPU time (user and system) and peak memory from
# /usr/bin/time, the server's CPU time, and the requests the server logged.
# Every mirror is checked by check_mirror.py: all pages stored, every
# reference pointing at a local file. Then, per size, the best run of each
# tool, their ratios, the growth from the smallest to the largest size, and
# the targets. On a loaded machine the wall time follows the scheduling of
# tool and server for every request; the CPU times are steadier.
#
# BUILD_DIR holds a Release ravelstan (default build-bench, configured when
# missing and rebuilt when out of date). -k keeps the temporary folder. BENCH_TMP picks where it
# is made (default /tmp). Needs python3; installs lighttpd, wget and time with
# apt-get when they are missing.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-bench
runs=2
keep=0
# the older form: a build folder as the first argument
case $1 in -*|'') ;; *[!0-9]*) build=$1; shift ;; esac
while getopts "b:r:k" opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-r RUNS] [-k] [SIZES...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sizes=${*:-2000 10000}
case $build in /*) ;; *) build=$root/$build ;; esac

. "$root/bench/lib.sh"
need=
[ -x /usr/sbin/lighttpd ] || command -v lighttpd >/dev/null || need="$need lighttpd"
command -v wget >/dev/null || need="$need wget"
[ -x /usr/bin/time ] || need="$need time"
bench_install $need
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)

bench_ravelstan "$root" "$build"
ravelstan=$build/ravelstan

bench_workdir crawlbench

# start_server SITE LOG: lighttpd on a new port (in $port), logging to LOG
start_server() {
  port=$(free_port)
  cat >"$work/lighttpd.conf" <<EOF
server.document-root = "$1"
server.port = $port
server.bind = "127.0.0.1"
server.errorlog = "$work/lighttpd-error.log"
server.modules = ( "mod_accesslog" )
accesslog.filename = "$2"
index-file.names = ( "index.html" )
# a file name followed by '/' is not found, as on most servers
static-file.disable-pathinfo = "enable"
mimetype.assign = ( ".html" => "text/html", ".gif" => "image/gif", ".png" => "image/png" )
EOF
  # its stderr too: this lighttpd can abort in free() while it shuts down
  "$LIGHTTPD" -D -f "$work/lighttpd.conf" 2>>"$work/lighttpd-error.log" &
  server=$!
  wait_port "$port" && return 0
  echo "lighttpd did not start (see $work/lighttpd-error.log)" >&2
  exit 1
}

# measure TOOL N RUN: one mirror of the site of size N; appends a line to results
measure() {
  local tool=$1 n=$2 run=$3 out=$work/$1-$2-$3 log=$work/access-$1-$2-$3.log
  rm -rf "$out"
  start_server "$work/site$n" "$log"
  local url=http://127.0.0.1:$port/index.html
  if [ "$tool" = ravelstan ]; then
    cat >"$work/run.cfg" <<EOF
interactive false
user bench@localhost
localpath $out
sleep 0
restrictdepth 0
update-file true
add $url
EOF
    /usr/bin/time -v -o "$out.time" timeout 1800 "$ravelstan" "$work/run.cfg" \
      </dev/null >"$out.screen" 2>&1 || echo "  ravelstan ended with status $? (screen output in $out.screen)"
    host=$out/127.0.0.1_$port
  else
    /usr/bin/time -v -o "$out.time" timeout 1800 wget -r -l inf -k -np -q -P "$out" "$url" \
      </dev/null >"$out.screen" 2>&1 || echo "  wget ended with status $? (8: server errors, 3: files it could not write)"
    host=$out/127.0.0.1:$port
  fi
  local scpu secs cpu mem docs check
  scpu=$(server_cpu)
  stop_server
  read -r secs cpu mem <<<"$(time_stats "$out.time")"
  read -r gets heads errs <<<"$(requests "$log")"
  check=$(python3 "$root/bench/check_mirror.py" "$work/site$n" "$host" "$tool" "$out.count") && ok=1 || ok=0
  docs=$(cat "$out.count" 2>/dev/null || echo 0)
  printf "%-7s %-10s %3s %9.2f %9.0f %7s %8s %7s %7d %6d %6d\n" "$n" "$tool" "$run" "$secs" \
    "$(python3 -c "print($docs/max($secs,0.01))")" "$cpu" "$mem" "$scpu" "$gets" "$heads" "$errs"
  echo "$n $tool $run $secs $mem $docs $cpu" >>"$work/results"
  # the check of every run is shown for the first run and whenever its
  # summary line differs
  if [ "$run" = 1 ] || [ "${check%%$'\n'*}" != "$(cat "$work/check-$tool-$n" 2>/dev/null)" ]; then
    echo "$check"
  fi
  echo "${check%%$'\n'*}" >"$work/check-$tool-$n"
  # Mirrors stay until the end: on ext4 a removal just before a run slows the
  # file creations of the next one.
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GB", $2/1048576}' /proc/meminfo); load before:$(uptime | sed 's/.*load average://')"
echo "ravelstan: $ravelstan; $(wget --version | head -1); $("$LIGHTTPD" -v 2>&1 | head -1 | cut -d' ' -f1)"
echo "ravelstan environment file: interactive false, localpath, sleep 0, restrictdepth 0, update-file true, add URL"
echo "wget: wget -r -l inf -k -np -q -P DIR URL"
printf "%-7s %-10s %3s %9s %9s %7s %8s %7s %7s %6s %6s\n" pages tool run seconds pages/s cpu-s peak-MB srv-cpu GET HEAD non-2xx
: >"$work/results"
for n in $sizes; do
  python3 "$root/bench/gen_site.py" "$work/site$n" "$n"
  for run in $(seq "$runs"); do
    measure ravelstan "$n" "$run"
    measure wget "$n" "$run"
  done
done
echo "load after:$(uptime | sed 's/.*load average://')"

python3 - "$work/results" <<'EOF'
import sys
runs = {}
for line in open(sys.argv[1]):
    n, tool, run, secs, mem, docs, cpu = line.split()
    runs.setdefault((int(n), tool), []).append(
        (int(docs) / max(float(secs), 0.01), float(secs), float(mem), int(docs), float(cpu)))
best = {k: max(v) for k, v in runs.items()}
peak = {k: max(r[2] for r in v) for k, v in runs.items()}
sizes = sorted({n for n, _ in best})
print("\nbest run of each tool (pages/s = documents stored / wall time; peak memory over all runs):")
faster = True
for n in sizes:
    r, w = best.get((n, "ravelstan")), best.get((n, "wget"))
    print("  %6d pages: ravelstan %6.0f pages/s (%.2f s, cpu %.2f s, %d documents, %.1f MB), "
          "wget %6.0f pages/s (%.2f s, cpu %.2f s, %d documents, %.1f MB); ravelstan/wget %.2f"
          % (n, r[0], r[1], r[4], r[3], peak[(n, "ravelstan")], w[0], w[1], w[4], w[3], peak[(n, "wget")],
             r[0] / w[0]))
    rc = min(x[4] / max(x[3], 1) for x in runs[(n, "ravelstan")])
    wc = min(x[4] / max(x[3], 1) for x in runs[(n, "wget")])
    print("          CPU per document: ravelstan %.0f us, wget %.0f us; wget/ravelstan %.2f"
          % (rc * 1e6, wc * 1e6, wc / rc))
    faster &= r[0] >= w[0]
if len(sizes) >= 2:
    a, b = sizes[0], sizes[-1]
    g = best[(b, "ravelstan")][1] / max(best[(a, "ravelstan")][1], 0.01)
    gw = best[(b, "wget")][1] / max(best[(a, "wget")][1], 0.01)
    print("  time of the %d-page run over the %d-page run: ravelstan %.2f, wget %.2f (pages x%.1f)"
          % (b, a, g, gw, b / a))
    if (a, b) == (2000, 10000):
        print("  target: growth at most 5.5: %s" % ("met" if g <= 5.5 else "NOT met"))
if (10000, "ravelstan") in peak:
    m = peak[(10000, "ravelstan")]
    print("  target: peak memory at 10000 pages under 100 MB: %.1f MB, %s" % (m, "met" if m < 100 else "NOT met"))
print("  target: ravelstan at least as fast as wget at every size: %s" % ("met" if faster else "NOT met"))
EOF
