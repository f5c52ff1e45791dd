#!/usr/bin/env bash
# Initial sync of `theme dev`: 500 small files to a local sink that answers each
# upload after 20 ms, beside `curl -Z --parallel-max 5` uploading the same files
# the same way (multipart PUT). Floor: 500 x 20 ms / 5 in flight = 2.0 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out"
mkdir -p "$out"
cmake --build --preset default --target quorva-bench-initial-sync >/dev/null
driver="$root/build/default/bench/quorva-bench-initial-sync"

files=500
delay_ms=20
theme="$out/sync-theme"
rm -rf "$theme"
mkdir -p "$theme/sections"
for i in $(seq -w 1 "$files"); do
  printf '<div class="s%s">{{ section.settings.title }}</div>\n' "$i" > "$theme/sections/s$i.liquid"
done

cc -O2 -pthread -o "$out/upload_sink" bench/upload_sink.c
rm -f "$out/sink.port"
"$out/upload_sink" "$delay_ms" "$out/sink.port" &
sink=$!
trap 'kill "$sink" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$out/sink.port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$out/sink.port")"
store="bench-store"

# One transfer per file, each its own multipart PUT, as our client sends them
# ("next" between transfers, none after the last).
config="$out/sync-curl.cfg"
: > "$config"
for f in "$theme"/sections/*.liquid; do
  rel="${f#"$theme"/}"
  [ -s "$config" ] && echo next >> "$config"
  printf 'url = "%s/api/developer/stores/%s/files"\nrequest = "PUT"\nform = "path=%s"\nform = "file=@%s"\noutput = "/dev/null"\nsilent\n' \
    "$url" "$store" "$rel" "$f" >> "$config"
done

# Uploads received and the most at once, for the run just made.
sink_stats() { curl -s "$url/stats"; }
curl -s "$url/stats" >/dev/null

"$driver" "$url" tok "$store" "$theme" >/dev/null
read -r ours_count ours_peak <<< "$(sink_stats)"
curl -s -Z --parallel-max 5 -K "$config" 2>/dev/null
read -r curl_count curl_peak <<< "$(sink_stats)"
echo "uploads received: quorva $ours_count (at most $ours_peak at once), curl $curl_count (at most $curl_peak at once)"

hyperfine -N --warmup 1 --runs 10 --export-json "$out/initial_sync.json" \
  "$driver $url tok $store $theme" "curl -s -Z --parallel-max 5 -K $config" >/dev/null
ms() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.0f %.0f" % (r["median"]*1000, r["min"]*1000))' "$out/initial_sync.json" "$1"; }
read -r ours ours_min <<< "$(ms 0)"
read -r peer peer_min <<< "$(ms 1)"
floor=$((files * delay_ms / 5))
ratio() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
echo "floor                 ${floor} ms"
echo "quorva initial sync   ${ours} ms median, ${ours_min} ms best  (x$(ratio "$ours" "$floor") the floor, target at most x1.05; x$(ratio "$ours" "$peer") curl)"
echo "curl -Z --parallel-max 5  ${peer} ms median, ${peer_min} ms best"
echo "peak memory: quorva initial sync $(/usr/bin/time -f '%M' "$driver" "$url" tok "$store" "$theme" 2>&1 >/dev/null | tail -n 1) KiB"
