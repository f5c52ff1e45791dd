#!/usr/bin/env bash
# The preview proxy alone (quorva-proxy-serve) under browsers that send their
# request heads slowly or without end (proxy_heads_probe.py): 1,100
# connections dripping a field a second while an asset request is timed every
# half second, then one connection sending a head of 6 million tiny fields,
# with the proxy's resident memory during and after it.
# Usage: bench/proxy_heads.sh   (SLOW, SECONDS and FIELDS as the probe takes them)
# QUORVA_PROXY_SERVE=<program> runs another build of quorva-proxy-serve (one
# kept from before a change, say) instead of building this tree's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out/proxy-heads"
mkdir -p "$out/theme/assets"
printf 'body{margin:0}\n' > "$out/theme/assets/probe.css"

serve="${QUORVA_PROXY_SERVE:-}"
if [ -z "$serve" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target quorva-proxy-serve >/dev/null
  serve="$root/build/default/tests/proxy/quorva-proxy-serve"
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Enough descriptors for every slow connection on both sides.
[ "$(ulimit -n)" -ge 4096 ] || ulimit -n 4096
# Nothing is forwarded: every request the probe completes is for a local asset.
"$serve" "http://127.0.0.1:9" "127.0.0.1:9" "$port" "$out/theme" >/dev/null 2>"$out/serve.err" & pid=$!
trap 'kill $pid 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/__local_assets/probe.css" && break; sleep 0.1; done

python3 bench/proxy_heads_probe.py "$port" "$pid" slow
python3 bench/proxy_heads_probe.py "$port" "$pid" flood
