#!/usr/bin/env bash
# theme push of 500 files to a sink answering each upload after 20 ms, beside
# one curl process uploading the same files one after another over one
# kept-alive connection. Floor: 500 x 20 ms (uploads are sequential by design).
# Usage: bench/push.sh BIN OUT_DIR   (bench/run.sh push passes both)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$1"
out="$2"
source "$root/bench/sync_setup.sh"

while read -r rel; do
  printf 'url = "%s/%s"\nupload-file = "%s"\noutput = "/dev/null"\n' "$files_url" "$rel" "$sync_dir/theme/$rel"
done < "$sync_dir/files.txt" > "$sync_dir/push.curl"

ours="$quorva_env $bin theme push --dir $sync_dir/theme"
$ours | tail -n 1
hyperfine --runs 3 --export-json "$sync_dir/push.json" "$ours" "curl -sS -K $sync_dir/push.curl" >/dev/null
ms() { python3 -c 'import json,sys; print("%.0f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1000))' "$@"; }
q=$(ms "$sync_dir/push.json" 0)
c=$(ms "$sync_dir/push.json" 1)
ratio() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
echo "floor            ${floor_ms} ms  ($files uploads x ${delay_ms} ms)"
echo "quorva push      ${q} ms  (x$(ratio "$q" "$floor_ms") the floor, target at most x1.05; x$(ratio "$q" "$c") curl)"
echo "curl -K, -T      ${c} ms  (x$(ratio "$c" "$floor_ms") the floor)"
