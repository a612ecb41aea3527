#!/bin/bash
# The main job on the bundled default: serve demo/site on 127.0.0.1, mirror it
# with ravelstan (no terminal needed), check the copy with tarnik.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh
build=${BUILD_DIR:-build}
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)"; } >"$build/demo-build.log" 2>&1; then
  tail -n 40 "$build/demo-build.log"
  echo "The build failed; the whole log is in $build/demo-build.log" >&2
  exit 1
fi
echo "Built ravelstan, tarnik and ulvane in $build/"

out=${DEMO_OUT:-$root/demo-out}
rm -rf "$out"
mkdir -p "$out"

# A static server for the demo site, on a free loopback port, stopped on exit.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/demo/site" \
  >"$out/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break
  sleep 0.1
done
echo "Serving demo/site on http://127.0.0.1:$port/"

sed -e "s|@PORT@|$port|g" -e "s|@OUT@|$out|g" demo/demo.rc >"$out/demo.rc"
set +e
"$build/ravelstan" "$out/demo.rc" </dev/null >"$out/ravelstan.out" 2>&1
status=$?
set -e
kill $server 2>/dev/null || true
echo "ravelstan ended with status $status (its screen output is in $out/ravelstan.out)"
tail -n 25 "$out/ravelstan.out"

mirror="$out/mirror"
rules="$root/tarnik/rules/default.rules"
if [ -d "$mirror" ] && [ -x "$build/tarnik" ] && [ -f "$rules" ]; then
  echo
  echo "Checking the mirrored pages with tarnik and its bundled rules:"
  find "$mirror" -name '*.htm*' ! -name 'locindex.htm*' ! -name 'mapindex.htm*' | sort |
  while read -r page; do
    echo "== ${page#"$out"/}"
    "$build/tarnik" "$rules" "$page" || true
  done
fi
echo
site=$(find "$mirror" -mindepth 2 -maxdepth 2 -name 'index.htm*' 2>/dev/null | sort | head -n 1)
echo "The mirror:        $mirror/ (open ${site:-$mirror} in a browser)"
echo "The local log:     $mirror/locindex.html"
echo "The remote log:    $mirror/mapindex.html"
echo "The update file:   $mirror/update.cfg (refresh the copy later, with the site served again:"
echo "                   $build/ravelstan $out/demo.rc $mirror/update.cfg)"
exit 0
