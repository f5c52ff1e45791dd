#!/usr/bin/env bash
# The preview proxy beside nginx doing the same job (sub_filter rewrite and
# script insertion, gzip level 6, one worker), both in front of the same
# upstream nginx serving a 60 KB storefront page. wrk at 1, 16 and 64
# connections, for gzip and identity clients; requests per second, p99
# latency, and the proxy's peak RSS over the whole sequence (warm-up and
# every run).
# Usage: bench/proxy.sh [seconds per run] [rounds]   (default 5 seconds, 3 rounds)
# QUORVA_PROXY_SERVE=<program> times another build of quorva-proxy-serve
# (say, one kept from before a change) instead of building this tree's.
# Each cell is measured `rounds` times, ours and the peer's in turn, and the
# median is given: one run at one connection moves by several per cent.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out/proxy"
secs="${1:-5}"
rounds="${2:-3}"
mkdir -p "$out"

bash scripts/install-deps.sh bench
serve="${QUORVA_PROXY_SERVE:-}"
if [ -z "$serve" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target quorva-proxy-serve >/dev/null
  serve="$root/build/default/tests/proxy/quorva-proxy-serve"
fi

python3 bench/gen_storefront.py "$out/www"
mkdir -p "$out/theme/assets"

# Free loopback ports for the upstream, the peer and ours.
read -r up peer ours < <(python3 -c '
import socket
ss = [socket.socket() for _ in range(3)]
for s in ss: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in ss])')

script='<script>(function(){var s=new EventSource("/__quorva/live-reload");s.addEventListener("file-change",function(){location.reload();});})();</script>'
common="worker_processes 1; daemon off; error_log $out/error.log; events { worker_connections 1024; }"
temps="client_body_temp_path $out/tmp; proxy_temp_path $out/tmp; fastcgi_temp_path $out/tmp; uwsgi_temp_path $out/tmp; scgi_temp_path $out/tmp; access_log off;"
mkdir -p "$out/tmp"
cat > "$out/upstream.conf" <<CONF
$common pid $out/upstream.pid;
http { $temps
  include /etc/nginx/mime.types;
  server { listen 127.0.0.1:$up; root $out/www; gzip_static on; keepalive_requests 100000; }
}
CONF
cat > "$out/peer.conf" <<CONF
$common pid $out/peer.pid;
http { $temps
  upstream platform { server 127.0.0.1:$up; keepalive 64; }
  server { listen 127.0.0.1:$peer; keepalive_requests 100000;
    gzip on; gzip_comp_level 6; gzip_types text/html;
    location / {
      proxy_pass http://platform; proxy_http_version 1.1;
      proxy_set_header Connection ""; proxy_set_header Accept-Encoding "";
      sub_filter_once off; sub_filter_types text/html;
      sub_filter '="/cdn/shop/t/4/assets/' '="http://127.0.0.1:$peer/__local_assets/';
      sub_filter "='/cdn/shop/t/4/assets/" "='http://127.0.0.1:$peer/__local_assets/";
      sub_filter '</body>' '$script</body>';
    }
  }
}
CONF

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
nginx -p "$out" -c "$out/upstream.conf" & pids+=($!)
nginx -p "$out" -c "$out/peer.conf" & pids+=($!)
"$serve" "http://127.0.0.1:$up" "127.0.0.1:$up" "$ours" "$out/theme" >/dev/null 2>"$out/ours.err" & ours_pid=$!; pids+=($ours_pid)

wait_port() { for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.1; done; echo "port $1 never answered" >&2; exit 1; }
wait_port "$up"; wait_port "$peer"; wait_port "$ours"

# Both must really do the job before they are timed.
for p in "$peer" "$ours"; do
  body=$(curl -s "http://127.0.0.1:$p/")
  n=$(grep -o "http://127.0.0.1:$p/__local_assets/" <<<"$body" | wc -l)
  grep -q 'EventSource' <<<"$body" || { echo "port $p: no script in the page" >&2; exit 1; }
  [ "$n" -eq 40 ] || { echo "port $p: $n rewritten values, want 40" >&2; exit 1; }
  curl -s -H 'Accept-Encoding: gzip' "http://127.0.0.1:$p/" | gunzip | grep -q 'EventSource' || { echo "port $p: gzip answer broken" >&2; exit 1; }
done

# wrk's "Requests/sec" and "99%" latency in ms.
measure() {
  local port=$1 conns=$2 enc=$3 threads=$(( $2 < 2 ? 1 : 2 )) hdr=()
  [ "$enc" = gzip ] && hdr=(-H 'Accept-Encoding: gzip')
  wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "${hdr[@]}" "http://127.0.0.1:$port/" | python3 -c '
import re, sys
text = sys.stdin.read()
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
m = re.search(r"\s99%\s+([\d.]+)(us|ms|s)", text)
p99 = float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)]
errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", text)
print("%.0f %.2f %s" % (rps, p99, "errors" if errors else "ok"))'
}

# The median requests per second and the median p99 of "rps p99 ok" lines;
# "errors" if any run had one.
median() {
  python3 -c '
import statistics, sys
runs = [line.split() for line in sys.argv[1:]]
rps = statistics.median(float(r[0]) for r in runs)
p99 = statistics.median(float(r[1]) for r in runs)
print("%.0f %.2f %s" % (rps, p99, "ok" if all(r[2] == "ok" for r in runs) else "errors"))' "$@"
}

# A warm-up of both codings at the most connections, as a browser session
# would have before: the peak RSS below includes it.
for enc in gzip identity; do
  measure "$ours" 64 "$enc" >/dev/null
  measure "$peer" 64 "$enc" >/dev/null
done

printf '%-9s %5s  %12s %10s  %12s %10s  %s\n' encoding conns "quorva rps" "p99 ms" "nginx rps" "p99 ms" "ratio"
for enc in gzip identity; do
  for c in 1 16 64; do
    ours_runs=() peer_runs=()
    for _ in $(seq "$rounds"); do
      ours_runs+=("$(measure "$ours" "$c" "$enc")")
      peer_runs+=("$(measure "$peer" "$c" "$enc")")
    done
    read -r ours_rps ours_p99 ours_ok < <(median "${ours_runs[@]}")
    read -r peer_rps peer_p99 peer_ok < <(median "${peer_runs[@]}")
    ratio=$(python3 -c "print('%.2f' % ($ours_rps / $peer_rps))")
    printf '%-9s %5d  %12s %10s  %12s %10s  x%s %s\n' "$enc" "$c" "$ours_rps" "$ours_p99" "$peer_rps" "$peer_p99" "$ratio" \
      "$([ "$ours_ok$peer_ok" = okok ] || echo '(errors)')"
  done
done
# VmHWM: the most the process ever held resident, from its start to here.
echo "quorva peak RSS over the whole sequence: $(awk '/VmHWM/ {printf "%.1f MiB", $2/1024}' /proc/$ours_pid/status)  (target at most 20 MiB)"
