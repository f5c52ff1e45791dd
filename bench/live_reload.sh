#!/usr/bin/env bash
# theme dev from a saved file to the browser: the time from a write of a
# stylesheet to its file-change event on an open live-reload stream, with the
# platform answering each upload and cache invalidation after 20 ms.
# Floor: the 150 ms quiet period + 2 x 20 ms = 190 ms. Peer: browser-sync 3
# (from npm) watching the same kind of file with a 150 ms reload debounce, timed
# to its reload event on its own socket; it sends nothing to a platform, so its
# floor is 150 ms. Also the peak memory of theme dev while idle and through an
# initial sync of 500 files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out/live-reload"
peer="$root/bench/out/browser-sync"
rm -rf "$out"
mkdir -p "$out/home/.quorva"
cmake --build --preset default --target quorva >/dev/null
bin="$root/build/default/src/quorva"
writes=30
delay_ms=20

source "$root/bench/dev_sink_setup.sh"

# A theme of `n` small files.
make_theme() {
  local dir="$1" n="$2"
  mkdir -p "$dir/layout" "$dir/assets" "$dir/sections"
  printf '<html><head>{{ content_for_layout }}</head></html>\n' > "$dir/layout/theme.liquid"
  printf 'body { margin: 0; }\n' > "$dir/assets/theme.css"
  for i in $(seq -w 1 "$n"); do printf '<div class="s%s"></div>\n' "$i" > "$dir/sections/s$i.liquid"; done
}

# Starts theme dev on a theme and waits until it watches; sets dev_pid.
start_dev() {
  local dir="$1" port="$2" log="$3"
  (cd "$dir" && exec "$bin" theme dev --no-open --port "$port") > "$log" 2>&1 &
  dev_pid=$!
  pids+=("$dev_pid")
  for _ in $(seq 600); do grep -q 'Watching for changes' "$log" && return 0; sleep 0.05; done
  echo "theme dev did not start:" >&2
  cat "$log" >&2
  exit 1
}
kib() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The initial sync of 500 files: the highest resident size it reached.
make_theme "$out/theme500" 498  # and the layout and stylesheet: 500 files
port=$(free_port)
start_dev "$out/theme500" "$port" "$out/dev500.log"
sync_peak=$(kib "$dev_pid" VmHWM)
kill -INT "$dev_pid"; wait "$dev_pid" || true

# Change to event, and the resident size while idle.
make_theme "$out/theme" 10
port=$(free_port)
start_dev "$out/theme" "$port" "$out/dev.log"
sleep 1
idle=$(kib "$dev_pid" VmRSS)
python3 bench/live_reload_probe.py sse "$port" "$out/theme/assets/theme.css" "$writes" > "$out/ours.txt"
kill -INT "$dev_pid"; wait "$dev_pid" || true

# The peer, installed once from npm.
if [ ! -d "$peer/node_modules/browser-sync" ]; then
  mkdir -p "$peer"
  (cd "$peer" && npm install --no-audit --no-fund --silent browser-sync@3 >/dev/null)
fi
mkdir -p "$out/site"
printf '<html><head><link rel="stylesheet" href="theme.css"></head><body></body></html>\n' > "$out/site/index.html"
printf 'body { margin: 0; }\n' > "$out/site/theme.css"
NODE_PATH="$peer/node_modules" node bench/browser_sync_peer.js "$out/site" "$out/site/theme.css" "$writes" > "$out/peer.txt"

stats() {
  python3 - "$1" <<'PY'
import statistics, sys
v = sorted(float(x) for x in open(sys.argv[1]) if x.strip())
p95 = v[min(len(v) - 1, int(round(0.95 * len(v) + 0.5)) - 1)]
print("%.1f %.1f %d" % (statistics.median(v), p95, len(v)))
PY
}
read -r median p95 n <<< "$(stats "$out/ours.txt")"
read -r peer_median peer_p95 peer_n <<< "$(stats "$out/peer.txt")"
floor=$((150 + 2 * delay_ms))
echo "floor (quiet period + upload + invalidation)   ${floor} ms"
echo "quorva theme dev, write -> file-change event     median ${median} ms, p95 ${p95} ms over ${n} writes  (target: median <= $((floor + 10)), p95 <= $((floor + 25)))"
echo "browser-sync 3, write -> reload event           median ${peer_median} ms, p95 ${peer_p95} ms over ${peer_n} writes  (its floor: 150 ms, no upload)"
python3 -c 'import sys; m, f, pm = map(float, sys.argv[1:]); print("over the floor: quorva +%.1f ms, browser-sync +%.1f ms" % (m - f, pm - 150))' "$median" "$floor" "$peer_median"
echo "peak memory: theme dev idle $((idle / 1024)) MiB ($idle KiB), through the initial sync of 500 files $((sync_peak / 1024)) MiB ($sync_peak KiB)  (aim: under 20 MiB)"
