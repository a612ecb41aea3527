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

# bench_certificate: a test CA (ca.pem) and a certificate for 127.0.0.1
# (server.pem, server.key) in $work, kept only there
bench_certificate() {
  (
    cd "$work"
    ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    openssl req -x509 $ec -keyout ca.key -out ca.pem -days 2 -subj "/CN=Bench CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req $ec -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile server.ext 2>/dev/null
  )
}

# start_server SITE LOG [tls [PROTOCOLS]]: nginx serving SITE on a new port
# (in $port), logging to LOG; over TLS with bench_certificate's certificate
start_server() {
  port=$(free_port)
  local listen="listen 127.0.0.1:$port;"
  [ "$3" = tls ] && listen="listen 127.0.0.1:$port ssl;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;${4:+
    ssl_protocols $4;}
    ssl_session_cache shared:tls:1m;"
  cat >"$work/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log $2;
  types { text/html html; text/css css; application/javascript js; image/gif gif; image/png png; }
  default_type application/octet-stream;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server {
    $listen
    root $1;
    index index.html;
  }
}
EOF
  mkdir -p "$work/tmp"
  /usr/sbin/nginx -c "$work/nginx.conf" -p "$work" 2>>"$work/nginx-error.log" &
  server=$!
  wait_port "$port" && return 0
  echo "nginx did not start (see $work/nginx-error.log)" >&2
  exit 1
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
