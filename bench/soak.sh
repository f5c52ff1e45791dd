#!/usr/bin/env bash
# A long `theme dev` session: the stand-in platform (dev_sink.py, answering
# after 20 ms), twelve tabs of the preview open in one headless Chromium
# (quorva-bench-soak), one file saved per second in a rotation of stylesheets,
# templates, a new snippet and its deletion, and the platform unreachable
# (its port refusing connections) for 30 s twice, at a third and two thirds of
# the run. At the start (the end of the first minute), the middle and the end
# it reports the session's resident memory, open descriptors, threads and
# connections open to the proxy, and the changes synced, failed and sent
# again; at the end, whether every tab still follows a stylesheet and a
# template edit. SOAK_SECONDS sets the length (1800 by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out/soak"
rm -rf "$out"
mkdir -p "$out/home/.quorva"
cmake --build --preset default --target quorva quorva-bench-soak >/dev/null
bin="$root/build/default/src/quorva"
driver="$root/build/default/bench/quorva-bench-soak"
delay_ms=20
seconds="${SOAK_SECONDS:-1800}"
outage=30
[ "$seconds" -lt 240 ] && outage=$((seconds / 8))
first=$((seconds < 120 ? seconds / 4 : 60))

source "$root/bench/dev_sink_setup.sh"
sink_port=$(cat "$out/sink.port")
sink_pid=${pids[0]}

theme="$out/theme"
mkdir -p "$theme/layout" "$theme/assets" "$theme/sections" "$theme/snippets"
printf '<html><head>{{ content_for_layout }}</head></html>\n' > "$theme/layout/theme.liquid"
printf 'p { color: rgb(1, 2, 3); }\n' > "$theme/assets/theme.css"
printf '.extra { margin: 0; }\n' > "$theme/assets/extra.css"
for i in $(seq -w 1 10); do printf '<div class="s%s"></div>\n' "$i" > "$theme/sections/s$i.liquid"; done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$theme" && exec "$bin" theme dev --no-open --port "$port") > "$out/dev.log" 2>&1 &
dev_pid=$!
pids+=($dev_pid)
for _ in $(seq 600); do grep -q 'Watching for changes' "$out/dev.log" && break; sleep 0.05; done
grep -q 'Watching for changes' "$out/dev.log" || { echo "theme dev did not start:" >&2; cat "$out/dev.log" >&2; exit 1; }

"$driver" "$port" "$theme" "$out/stop" > "$out/driver.txt" 2> "$out/driver.err" &
driver_pid=$!
pids+=($driver_pid)
for _ in $(seq 1200); do grep -q ready "$out/driver.txt" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$out/driver.txt" || { echo "the tabs did not load:" >&2; cat "$out/driver.err" >&2; exit 1; }

sample() {
  local rss fds threads conns
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$dev_pid/status")
  threads=$(awk '/^Threads/ {print $2}' "/proc/$dev_pid/status")
  fds=$(ls "/proc/$dev_pid/fd" | wc -l)
  conns=$(ss -Htn state established "( sport = :$port )" | wc -l)
  read -r synced failed again failing <<< "$(python3 bench/soak_counts.py "$out/dev.log")"
  printf '%-7s %6ss %9s KiB %5s %8s %12s %7s %7s %11s %14s\n' "$1" "$2" "$rss" "$fds" "$threads" "$conns" \
    "$saves" "$synced" "$failed" "$again"
}

down() {
  kill "$sink_pid" 2>/dev/null || true
  wait "$sink_pid" 2>/dev/null || true
}
up() {
  python3 bench/dev_sink.py "$delay_ms" "$out/sink.port" "$sink_port" &
  sink_pid=$!
  pids+=($sink_pid)
}

echo "theme dev for ${seconds}s, one save a second, 12 tabs, the platform unreachable for ${outage}s at $((seconds / 3))s and $((2 * seconds / 3))s"
printf '%-7s %7s %13s %5s %8s %12s %7s %7s %11s %14s\n' when at RSS fds threads proxy-conns saves synced failed "sent again"
saves=0
start_us=${EPOCHREALTIME/./}
for ((t = 1; t <= seconds; t++)); do
  case $((t % 6)) in
    0) printf 'p { color: rgb(%d, 2, 3); }\n' $((t % 250)) > "$theme/assets/theme.css" ;;
    1) printf '<div class="t%d"></div>\n' "$t" > "$theme/sections/s0$((t % 9 + 1)).liquid" ;;
    2) printf '{%% comment %%}%d{%% endcomment %%}\n' "$t" > "$theme/snippets/passing.liquid" ;;
    3) printf '.extra { margin: %dpx; }\n' $((t % 50)) > "$theme/assets/extra.css" ;;
    4) printf '<div class="u%d"></div>\n' "$t" > "$theme/sections/s10.liquid" ;;
    5) rm -f "$theme/snippets/passing.liquid" ;;
  esac
  saves=$((saves + 1))
  [ "$t" -eq $((seconds / 3)) ] || [ "$t" -eq $((2 * seconds / 3)) ] && down
  [ "$t" -eq $((seconds / 3 + outage)) ] || [ "$t" -eq $((2 * seconds / 3 + outage)) ] && up
  [ "$t" -eq "$first" ] && sample start "$t"
  [ "$t" -eq $((seconds / 2)) ] && sample middle "$t"
  # One save a second, kept to the clock rather than drifting with each step's
  # cost; nothing is started in the loop, which on a loaded machine took longer than the second.
  now_us=${EPOCHREALTIME/./}
  wait_us=$((start_us + t * 1000000 - now_us))
  if [ "$wait_us" -gt 0 ]; then sleep "$((wait_us / 1000000)).$(printf '%06d' $((wait_us % 1000000)))"; fi
done
sleep 3  # the last batch
sample end "$seconds"

read -r _ _ _ failing <<< "$(python3 bench/soak_counts.py "$out/dev.log")"
touch "$out/stop"
wait "$driver_pid" || { echo "the browser side failed:" >&2; cat "$out/driver.err" >&2; exit 1; }
read -r _ restyled reloaded tabs < <(grep '^following' "$out/driver.txt")
echo "files whose last sync failed at the end: $failing (every save on the store when 0)"
echo "tabs still following at the end: $restyled of $tabs restyled in place, $reloaded of $tabs reloaded"
