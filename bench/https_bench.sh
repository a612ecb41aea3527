#!/bin/bash
# HTTPS crawl benchmark: ravelstan against wget on the synthetic site of
# gen_site.py, served over TLS by nginx.
#
#   bash bench/https_bench.sh [-b BUILD_DIR] [-r RUNS] [-p PROTOCOLS] [-t TOOLS] [-k] [PAGES]
#
# gen_site.py writes the site (default 2000 pages); a test CA and a server
# certificate for 127.0.0.1 are made with the openssl command in a temporary
# folder; nginx serves the site over TLS only (HTTP/1.1 keep-alive allowed) on
# a free 127.0.0.1 port, started afresh for every measurement so that its
# access log counts the requests of one tool. Three tools mirror the same site
# RUNS times each (default 3), in turn:
#   ravelstan   HTTP/1.0, one TLS connection per request ("sleep 0",
#               restrictdepth 0, a local path, update file, tlscafile)
#   wget        wget -r -l inf -k -np --ca-certificate (keep-alive: one
#               connection for the whole crawl)
#   wget-nka    the same with --no-http-keep-alive (one TLS connection per
#               request, as ravelstan)
# Every run shows the wall time, pages per second (documents stored over the
# wall time), the tool's CPU time and peak memory (/usr/bin/time), the
# server's CPU time and the requests in its log. Every mirror is checked by
# check_mirror.py. Then the best run of each tool and the target: ravelstan's
# pages per second at least wget's, in both settings.
#
# -p sets nginx's ssl_protocols (default "TLSv1.2 TLSv1.3": TLS 1.3 is
# spoken; "TLSv1.2" for the older one), -t the tools run (default
# "ravelstan wget wget-nka").
# BUILD_DIR holds a Release ravelstan (default build-bench, configured when
# missing and rebuilt when out of date). -k keeps the temporary folder.
# Installs nginx, wget, openssl and time with apt-get when they are missing.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-bench
runs=3
keep=0
protocols="TLSv1.2 TLSv1.3"
tools="ravelstan wget wget-nka"
while getopts "b:r:p:t:k" opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    p) protocols=$OPTARG ;;
    t) tools=$OPTARG ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-r RUNS] [-p PROTOCOLS] [-t TOOLS] [-k] [PAGES]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
pages=${1:-2000}
case $build in /*) ;; *) build=$root/$build ;; esac

. "$root/bench/lib.sh"
need=
[ -x /usr/sbin/nginx ] || need="$need nginx"
command -v wget >/dev/null || need="$need wget"
command -v openssl >/dev/null || need="$need openssl"
[ -x /usr/bin/time ] || need="$need time"
bench_install $need
bench_ravelstan "$root" "$build"
ravelstan=$build/ravelstan

bench_workdir httpsbench

bench_certificate

# measure TOOL RUN: one mirror of the site; appends a line to results
measure() {
  local tool=$1 run=$2 out=$work/$1-$2 log=$work/access-$1-$2.log
  rm -rf "$out"
  start_server "$work/site" "$log" tls "$protocols"
  local url=https://127.0.0.1:$port/index.html style=wget
  case $tool in
  ravelstan)
    cat >"$work/run.cfg" <<EOF
interactive false
user bench@localhost
localpath $out
sleep 0
restrictdepth 0
update-file true
tlscafile $work/ca.pem
add $url
EOF
    /usr/bin/time -v -o "$out.time" timeout 1800 "$ravelstan" "$work/run.cfg" \
      </dev/null >"$out.screen" 2>&1 || echo "  ravelstan ended with status $? (screen output in $out.screen)"
    host=$out/127.0.0.1_$port style=ravelstan ;;
  wget|wget-nka)
    local extra=
    [ "$tool" = wget-nka ] && extra=--no-http-keep-alive
    /usr/bin/time -v -o "$out.time" timeout 1800 wget -r -l inf -k -np -q $extra \
      --ca-certificate="$work/ca.pem" -P "$out" "$url" \
      </dev/null >"$out.screen" 2>&1 || echo "  $tool ended with status $? (8: server errors)"
    host=$out/127.0.0.1:$port ;;
  esac
  local scpu secs cpu mem docs check
  scpu=$(server_cpu)
  stop_server
  read -r secs cpu mem <<<"$(time_stats "$out.time")"
  read -r gets heads errs <<<"$(requests "$log")"
  check=$(python3 "$root/bench/check_mirror.py" "$work/site" "$host" "$style" "$out.count") || true
  docs=$(cat "$out.count" 2>/dev/null || echo 0)
  printf "%-10s %3s %9.2f %9.0f %7s %8s %7s %7d %6d %6d\n" "$tool" "$run" "$secs" \
    "$(python3 -c "print($docs/max($secs,0.01))")" "$cpu" "$mem" "$scpu" "$gets" "$heads" "$errs"
  echo "$tool $run $secs $mem $docs $cpu" >>"$work/results"
  [ "$run" = 1 ] && echo "$check"
  return 0
}

echo "machine: $(nproc) cores; load before:$(uptime | sed 's/.*load average://')"
echo "ravelstan: $ravelstan; $(wget --version | head -1); $(/usr/sbin/nginx -v 2>&1); $(openssl version)"
echo "site: $pages pages over https (nginx ssl_protocols $protocols; P-256 certificate)"
printf "%-10s %3s %9s %9s %7s %8s %7s %7s %6s %6s\n" tool run seconds pages/s cpu-s peak-MB srv-cpu GET HEAD non-2xx
: >"$work/results"
python3 "$root/bench/gen_site.py" "$work/site" "$pages"
for run in $(seq "$runs"); do
  for tool in $tools; do
    measure "$tool" "$run"
  done
done
echo "load after:$(uptime | sed 's/.*load average://')"

python3 - "$work/results" <<'EOF'
import sys
runs = {}
for line in open(sys.argv[1]):
    tool, run, secs, mem, docs, cpu = line.split()
    runs.setdefault(tool, []).append((int(docs) / max(float(secs), 0.01), float(secs), float(mem), int(docs), float(cpu)))
best = {k: max(v) for k, v in runs.items()}
print("\nbest run of each tool (pages/s = documents stored / wall time):")
for tool in ("ravelstan", "wget", "wget-nka"):
    if tool not in best:
        continue
    b = best[tool]
    print("  %-10s %6.0f pages/s (%.2f s, cpu %.2f s, %d documents, %.1f MB)" % (tool, b[0], b[1], b[4], b[3], b[2]))
for other in ("wget", "wget-nka"):
    if other not in best or "ravelstan" not in best:
        continue
    ratio = best["ravelstan"][0] / best[other][0]
    print("  ravelstan / %-9s %.2f: target (at least 1) %s" % (other, ratio, "met" if ratio >= 1 else "NOT met"))
EOF
