#!/usr/bin/env bash
# theme pull of 500 files from a sink answering each download after 20 ms,
# beside one curl process downloading the same files one after another over
# one kept-alive connection. Floor: 500 x 20 ms (downloads are sequential by design).
# Usage: bench/pull.sh BIN OUT_DIR   (bench/run.sh pull passes both)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$1"
out="$2"
source "$root/bench/sync_setup.sh"

{
  echo "create-dirs"
  while read -r rel; do
    printf 'url = "%s/%s"\noutput = "%s"\n' "$files_url" "$rel" "$sync_dir/curl-pulled/$rel"
  done < "$sync_dir/files.txt"
} > "$sync_dir/pull.curl"

ours="$quorva_env $bin theme pull --dir $sync_dir/pulled"
$ours | tail -n 1
test "$(find "$sync_dir/pulled" -type f | wc -l)" -eq "$files" || { echo "pull wrote the wrong number of files" >&2; exit 1; }
hyperfine --runs 3 --export-json "$sync_dir/pull.json" \
  --prepare "rm -rf $sync_dir/pulled $sync_dir/curl-pulled" "$ours" "curl -sS -K $sync_dir/pull.curl" >/dev/null
ms() { python3 -c 'import json,sys; print("%.0f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1000))' "$@"; }
q=$(ms "$sync_dir/pull.json" 0)
c=$(ms "$sync_dir/pull.json" 1)
ratio() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
echo "floor            ${floor_ms} ms  ($files downloads x ${delay_ms} ms)"
echo "quorva pull      ${q} ms  (x$(ratio "$q" "$floor_ms") the floor, target at most x1.05; x$(ratio "$q" "$c") curl)"
echo "curl -K          ${c} ms  (x$(ratio "$c" "$floor_ms") the floor)"
