#!/usr/bin/env bash
# The --only-changed benchmarks, 500 small files, against the sink answering
# every request after 20 ms (sync_setup.sh with only_changed=1), and the same
# sink answering at once, which gives the program's own cost (start, the
# on-demand library, reading and hashing the theme) in the same run:
#  - theme push --only-changed with one file changed since the last push:
#    floor = own cost + the listing, one upload and the cache invalidation
#    (the theme has no theme.json, so there is no theme-name step), 3 x 20 ms;
#    target at most x1.10. Beside it the full push (floor 500 x 20 ms).
#  - theme dev --only-changed on the unchanged theme, timed from the start to
#    "Watching for changes" (median of 10 starts): floor = own cost + one
#    listing round trip; target at most x1.10. Beside it the start without
#    --only-changed, which uploads every file.
# Usage: bench/only_changed.sh BIN OUT_DIR   (bench/run.sh only-changed passes both)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$1"
out="$2"
only_changed=1
source "$root/bench/sync_setup.sh"
theme="$sync_dir/theme"
ms() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1000))' "$@"; }
ratio() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
plus() { python3 -c 'import sys; print("%.1f" % (float(sys.argv[1]) + float(sys.argv[2])))' "$1" "$2"; }

# The sink that answers at once, beside the one sync_setup.sh started.
python3 "$root/bench/sink.py" "$sync_dir/port0" 0 "$sync_dir/files.txt" "$theme" &
sink0_pid=$!
trap 'kill "$sink_pid" "$sink0_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$sync_dir/port0" ] && break; sleep 0.05; done
env0="env -i HOME=$sync_dir/home QUORVA_TOKEN=bench QUORVA_STORE=bench QUORVA_API_URL=http://127.0.0.1:$(cat "$sync_dir/port0")"

# The full push, which also starts the record.
start=$(date +%s%N)
$quorva_env $bin theme push --only-changed --dir "$theme" >/dev/null 2>&1
full=$(( ($(date +%s%N) - start) / 1000000 ))

# Each run changes one file without changing its size: only its digest tells.
edit="python3 -c 'import random,sys; p=sys.argv[1]; b=bytearray(open(p,\"rb\").read()); b[3]=ord(str(random.randrange(10))); open(p,\"wb\").write(bytes(b))' $theme/sections/f005.liquid"
eval "$edit"
$quorva_env $bin theme push --only-changed --dir "$theme" | tail -n 1
hyperfine -N --warmup 2 --runs 20 --prepare "$edit" --export-json "$sync_dir/changed.json" \
  "$quorva_env $bin theme push --only-changed --dir $theme" "$env0 $bin theme push --only-changed --dir $theme" >/dev/null
q=$(ms "$sync_dir/changed.json" 0)
own=$(ms "$sync_dir/changed.json" 1)
floor=$(plus "$own" $((3 * delay_ms)))
echo "floor            ${floor} ms  (own cost ${own} ms + listing, one upload, invalidation: 3 x ${delay_ms} ms)"
echo "push --only-changed, one file changed  ${q} ms  (x$(ratio "$q" "$floor") the floor, target at most x1.10)"
echo "full push        ${full} ms  (floor $((files * delay_ms)) ms)"

# theme dev: the time to "Watching for changes", median of 10 starts.
watch() {
  python3 - "$@" <<'PY'
import signal, statistics, subprocess, sys, time
env = dict(item.split("=", 1) for item in sys.argv[1].split()[2:])
cmd = sys.argv[2:]
times = []
for run in range(10):
    start = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in p.stdout:
        if "Watching for changes" in line:
            times.append((time.monotonic() - start) * 1000)
            break
    p.send_signal(signal.SIGINT)
    p.wait(timeout=30)
print("%.1f" % statistics.median(times))
PY
}
port_dev=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
dev_own=$(watch "$env0" "$bin" theme dev --only-changed --no-open --port "$port_dev" --path "$theme")
dev_changed=$(watch "$quorva_env" "$bin" theme dev --only-changed --no-open --port "$port_dev" --path "$theme")
dev_full=$(watch "$quorva_env" "$bin" theme dev --no-open --port "$port_dev" --path "$theme")
dev_floor=$(plus "$dev_own" "$delay_ms")
echo "floor            ${dev_floor} ms  (own cost ${dev_own} ms + one listing round trip, ${delay_ms} ms)"
echo "dev --only-changed, to watching  ${dev_changed} ms  (x$(ratio "$dev_changed" "$dev_floor") the floor, target at most x1.10)"
echo "dev, to watching ${dev_full} ms  (uploads all $files files)"
