# Shared by bench/live_reload.sh and bench/page_update.sh (sourced, not run):
# the stand-in platform (dev_sink.py) answering after $delay_ms, credentials
# in a scratch HOME and the environment that points quorva at it; whatever is
# started and added to `pids` is ended on exit. Expects $out and $delay_ms.
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

mkdir -p "$out/home/.quorva"
python3 bench/dev_sink.py "$delay_ms" "$out/sink.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/sink.port" ] && break; sleep 0.05; done
printf '{"token": "tok", "active_store": "bench-store"}' > "$out/home/.quorva/config.json"
export HOME="$out/home" QUORVA_API_URL="http://127.0.0.1:$(cat "$out/sink.port")"
