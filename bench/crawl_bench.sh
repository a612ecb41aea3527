#!/bin/bash
# Crawl benchmark: ravelstan against wget and against a bare fetch-and-store
# client on deterministic synthetic sites served by nginx on 127.0.0.1.
#
#   bash bench/crawl_bench.sh [-b BUILD_DIR] [-r RUNS] [-t TOOLS] [-F] [-k] [SIZES...]
#
# For each size (default 2000 10000 100000) gen_site.py writes the site (10 to
# 40 links a page, shared images, directory links with and without their
# slash, query links). nginx serves it with its own configuration in a
# temporary folder, started afresh for every measurement so that its access
# log counts the requests of one tool. The tools (default all four) mirror the
# same site RUNS times each (default 3), taking turns, and the sizes take
# turns round by round:
#   ravelstan  "sleep 0", restrictdepth 0, a local path, update file
#   wget       wget -r -l inf -k -np (HTTP/1.1, one kept-alive connection)
#   wget-nka   the same with --no-http-keep-alive (a connection per request,
#              as ravelstan)
#   bound      bench/fetch_store.cpp: fetches the site's list of documents,
#              one connection per request, and stores each file; no parsing,
#              logs or queue: what fetching and storing alone cost
# Every run shows the wall time, pages per second (documents stored over the
# wall time), the tool's CPU time (user + system) and peak memory from
# /usr/bin/time, the server's CPU time and the requests it logged; the first
# run of each tool is checked by check_mirror.py (all documents stored, every
# reference pointing at a local file). Then per size the medians, the ratios
# of ravelstan's time to the better wget setting and to the bound, the growth
# from size to size, and the targets.
#
# Unless -F, the features of today's sites on the 2,000-page site, the same
# tools and runs: stylesheets, scripts and their images (gen_site.py --styles)
# mirrored by ravelstan without and with "offline true" and by wget -p; 10%
# of the links dead (--dead 0.1; ravelstan's end-of-run link repair gives
# them back their URL); and the site over HTTPS (nginx with a certificate of
# a test CA made with openssl; wget with and without keep-alive).
#
# BUILD_DIR holds a Release ravelstan (default build-bench, configured when
# missing and rebuilt when out of date). -k keeps the temporary folder
# (BENCH_TMP picks where it is made, default /tmp). Installs nginx, wget,
# openssl and time with apt-get when they are missing.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-bench
runs=3
keep=0
features=1
tools="ravelstan wget wget-nka bound"
while getopts "b:r:t:Fk" opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) tools=$OPTARG ;;
    F) features=0 ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-r RUNS] [-t TOOLS] [-F] [-k] [SIZES...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sizes=${*:-2000 10000 100000}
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

bench_workdir crawlbench
c++ -O2 -o "$work/fetch_store" "$root/bench/fetch_store.cpp"

# measure SET SITE TOOL RUN [tls]: one mirror of SITE; appends a line to
# results (SET names the row: the size, or a feature)
measure() {
  local set=$1 site=$2 tool=$3 run=$4 tls=$5
  local out=$work/$set-$tool-$run log=$work/access-$set-$tool-$run.log
  rm -rf "$out"
  start_server "$work/$site" "$log" "$tls"
  local scheme=http extra=
  [ "$tls" = tls ] && scheme=https
  local url=$scheme://127.0.0.1:$port/index.html style=wget host=$out/127.0.0.1:$port
  case $tool in
  ravelstan*)
    {
      echo "interactive false"
      echo "user bench@localhost"
      echo "localpath $out"
      echo "sleep 0"
      echo "restrictdepth 0"
      echo "update-file true"
      [ "$tool" = ravelstan-offline ] && echo "offline true"
      [ "$tls" = tls ] && echo "tlscafile $work/ca.pem"
      echo "add $url"
    } >"$work/run.cfg"
    /usr/bin/time -v -o "$out.time" timeout 3600 "$ravelstan" "$work/run.cfg" \
      </dev/null >"$out.screen" 2>&1 || echo "  ravelstan ended with status $? (screen output in $out.screen)"
    host=$out/127.0.0.1_$port style=ravelstan ;;
  wget*)
    case $tool in *nka*) extra=--no-http-keep-alive ;; esac
    case $tool in *-p*) extra="$extra -p" ;; esac
    [ "$tls" = tls ] && extra="$extra --ca-certificate=$work/ca.pem"
    /usr/bin/time -v -o "$out.time" timeout 3600 wget -r -l inf -k -np -q $extra -P "$out" "$url" \
      </dev/null >"$out.screen" 2>&1 || true  # 8: the server answered errors (dead links)
    ;;
  bound)
    /usr/bin/time -v -o "$out.time" timeout 3600 "$work/fetch_store" 127.0.0.1 "$port" \
      "$work/$site.list" "$host" >"$out.screen" 2>&1 || echo "  the bound failed (see $out.screen)" ;;
  esac
  local scpu secs cpu mem docs check
  scpu=$(server_cpu)
  stop_server
  read -r secs cpu mem <<<"$(time_stats "$out.time")"
  read -r gets heads errs <<<"$(awk '{m=$6; gsub(/"/,"",m); if (m=="GET") g++; else if (m=="HEAD") h++;
       if ($9 !~ /^2/) e++} END {printf "%d %d %d", g, h, e}' "$log")"
  if [ "$tool" = bound ]; then
    docs=$(head -1 "$out.screen")
  elif [ "$run" = 1 ] || [ ! -f "$work/$set-$tool.count" ]; then
    check=$(python3 "$root/bench/check_mirror.py" "$work/$site" "$host" "$style" "$work/$set-$tool.count") || true
  fi
  [ "$tool" = bound ] || docs=$(cat "$work/$set-$tool.count" 2>/dev/null || echo 0)
  printf "%-8s %-17s %3s %9.2f %9.0f %7s %8s %7s %7d %6d %6d\n" "$set" "$tool" "$run" "$secs" \
    "$(python3 -c "print(${docs:-0}/max($secs,0.01))")" "$cpu" "$mem" "$scpu" "$gets" "$heads" "$errs"
  echo "$set $tool $run $secs $mem ${docs:-0} $cpu" >>"$work/results"
  [ -n "$check" ] && echo "$check"
  # Mirrors of small sets stay until the end (on ext4 a removal just before a
  # run slows the file creations of the next one); large ones go at once.
  if [ "${set%%[!0-9]*}" != "" ] && [ "$set" -ge 50000 ] 2>/dev/null; then rm -rf "$out"; fi
  return 0
}

# site NAME PAGES [OPTIONS]: the site and its list of documents (for the bound)
site() {
  python3 "$root/bench/gen_site.py" "$work/$1" "$2" ${3:+$3} ${4:+$4}
  python3 -c 'import json, sys
e = json.load(open(sys.argv[1] + "/.expected.json"))
print("\n".join(e["pages"] + e["queries"] + e["images"] + e.get("styles", [])))' "$work/$1" >"$work/$1.list"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GB", $2/1048576}' /proc/meminfo); load before:$(uptime | sed 's/.*load average://')"
echo "ravelstan: $ravelstan; $(wget --version | head -1); $(/usr/sbin/nginx -v 2>&1); $(openssl version)"
echo "ravelstan environment file: interactive false, localpath, sleep 0, restrictdepth 0, update-file true, add URL"
echo "wget: wget -r -l inf -k -np -q -P DIR URL (wget-nka: --no-http-keep-alive)"
printf "%-8s %-17s %3s %9s %9s %7s %8s %7s %7s %6s %6s\n" set tool run seconds pages/s cpu-s peak-MB srv-cpu GET HEAD non-2xx
: >"$work/results"
for n in $sizes; do site "site$n" "$n"; done
# The sizes take turns as the tools do: a machine whose speed drifts in the
# course of the run (a shared one does, by a fifth within an hour) then
# weighs on every size alike, and the ratios between sizes stay fair.
for run in $(seq "$runs"); do
  for n in $sizes; do
    for tool in $tools; do
      measure "$n" "site$n" "$tool" "$run"
    done
  done
done
for n in $sizes; do [ "$keep" = 1 ] || [ "$n" -lt 50000 ] || rm -rf "$work/site$n"; done
if [ "$features" = 1 ]; then
  site styles 2000 --styles
  site dead 2000 --dead 0.1
  [ -d "$work/site2000" ] || site site2000 2000
  bench_certificate
  for run in $(seq "$runs"); do
    for tool in ravelstan ravelstan-offline wget-p; do measure styles styles "$tool" "$run"; done
    for tool in ravelstan wget; do measure dead dead "$tool" "$run"; done
    for tool in ravelstan wget wget-nka; do measure https site2000 "$tool" "$run" tls; done
  done
fi
echo "load after:$(uptime | sed 's/.*load average://')"

python3 - "$work/results" <<'EOF'
import statistics
import sys
runs = {}
for line in open(sys.argv[1]):
    s, tool, run, secs, mem, docs, cpu = line.split()
    runs.setdefault((s, tool), []).append((float(secs), float(cpu), float(mem), int(docs)))
med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v),
           statistics.median(r[2] for r in v), max(r[3] for r in v)) for k, v in runs.items()}
sizes = sorted({int(s) for s, _ in med if s.isdigit()})
sets = [str(n) for n in sizes] + [s for s in ("styles", "dead", "https") if any(k[0] == s for k in med)]
print("\nmedians (pages/s = documents stored / median wall time; ratios of ravelstan's time):")
print("%-8s %-17s %9s %9s %7s %8s %9s %9s" % ("set", "tool", "seconds", "pages/s", "cpu-s", "peak-MB", "to wget", "to bound"))
ok = True
for s in sets:
    wgets = [med[(s, t)][0] for t in ("wget", "wget-nka", "wget-p") if (s, t) in med]
    bound = med.get((s, "bound"))
    for (ss, tool), (secs, cpu, mem, docs) in sorted(med.items(), key=lambda kv: kv[0][1]):
        if ss != s:
            continue
        tw = tb = ""
        if tool.startswith("ravelstan") and wgets:
            tw = "%.2f" % (min(wgets) / secs)
        if tool.startswith("ravelstan") and bound:
            tb = "%.2f" % (secs / bound[0])
        print("%-8s %-17s %9.2f %9.0f %7.2f %8.1f %9s %9s" % (s, tool, secs, docs / max(secs, 0.01), cpu, mem, tw, tb))
r = {n: med.get((str(n), "ravelstan")) for n in sizes}
def target(text, met):
    global ok
    ok &= met
    print("  target: %s: %s" % (text, "met" if met else "NOT met"))
print()
for n in sizes:
    wgets = [med[(str(n), t)][0] for t in ("wget", "wget-nka") if (str(n), t) in med]
    if r[n] and wgets and n in (2000, 10000):
        target("%d pages, ravelstan at least 1.3 times as fast as the better wget (%.2f)"
               % (n, min(wgets) / r[n][0]), min(wgets) / r[n][0] >= 1.3)
    b = med.get((str(n), "bound"))
    if r[n] and b and n == 10000:
        target("10000 pages, at most 2.5 times the bound (%.2f)" % (r[n][0] / b[0]), r[n][0] / b[0] <= 2.5)
if r.get(2000) and r.get(10000):
    g = r[10000][0] / r[2000][0]
    target("10000-page run at most 5.2 times the 2000-page run (%.2f)" % g, g <= 5.2)
if r.get(10000) and r.get(100000):
    g = r[100000][0] / r[10000][0]
    target("100000-page run at most 11 times the 10000-page run (%.2f)" % g, g <= 11)
if r.get(100000):
    target("peak memory at 100000 pages under 150 MB (%.1f MB)" % r[100000][2], r[100000][2] < 150)
h = med.get(("https", "ravelstan"))
if h:
    for t in ("wget", "wget-nka"):
        if ("https", t) in med:
            target("https, ravelstan's pages per second at least %s's (%.2f)" % (t, med[("https", t)][0] / h[0]),
                   h[0] <= med[("https", t)][0])
EOF
