#!/usr/bin/env bash
# theme dev from a saved file to the page in the browser, measured inside a
# headless Chromium with twelve tabs of the preview open: a stylesheet write
# until the new computed style is in effect in each tab, a template write until
# each tab has reloaded, with the platform (dev_sink.py) answering each upload
# and cache invalidation after 20 ms. Beside them, the same writes timed to
# their file-change event on a raw live-reload stream (the figure of
# live_reload.sh), so what the browser adds shows apart. PAGE_UPDATE_TABS
# sets another number of tabs (1: the browser's share for one tab alone);
# PAGE_UPDATE_RULES adds that many rules to the stylesheet (130 bytes each;
# the starter theme's stylesheet has about 130 rules).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out/page-update"
rm -rf "$out"
mkdir -p "$out/home/.quorva"
cmake --build --preset default --target quorva quorva-bench-page-update >/dev/null
bin="$root/build/default/src/quorva"
driver="$root/build/default/bench/quorva-bench-page-update"
css_rounds=20
template_rounds=10
delay_ms=20

source "$root/bench/dev_sink_setup.sh"

theme="$out/theme"
mkdir -p "$theme/layout" "$theme/assets" "$theme/sections"
printf '<html><head>{{ content_for_layout }}</head></html>\n' > "$theme/layout/theme.liquid"
printf 'p { color: rgb(1, 2, 3); }\n' > "$theme/assets/theme.css"
for i in $(seq -w 1 10); do printf '<div class="s%s"></div>\n' "$i" > "$theme/sections/s$i.liquid"; done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$theme" && exec "$bin" theme dev --no-open --port "$port") > "$out/dev.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do grep -q 'Watching for changes' "$out/dev.log" && break; sleep 0.05; done
grep -q 'Watching for changes' "$out/dev.log" || { echo "theme dev did not start:" >&2; cat "$out/dev.log" >&2; exit 1; }
sleep 1  # the watcher is in place

tabs="${PAGE_UPDATE_TABS:-12}"
"$driver" "$port" "$theme" "$css_rounds" "$template_rounds" "$tabs" > "$out/figures.txt"
figure() { grep "^$1 " "$out/figures.txt" | cut -d' ' -f2-; }
read -r cen cem cep <<< "$(figure css-event)"
read -r cn cm cp <<< "$(figure css)"
read -r fn fm fp <<< "$(figure css-first)"
read -r ten tem tep <<< "$(figure template-event)"
read -r tn tm tp <<< "$(figure template)"
floor=$((150 + 2 * delay_ms))
echo "floor (quiet period + upload + invalidation)              ${floor} ms"
echo "stylesheet write -> file-change event on a raw stream      median ${cem} ms, p95 ${cep} ms over ${cen} writes"
echo "stylesheet write -> new style in effect, each of $tabs tabs   median ${cm} ms, p95 ${cp} ms over ${cn} tab updates"
echo "stylesheet write -> new style in effect, first tab         median ${fm} ms, p95 ${fp} ms over ${fn} writes"
echo "template write -> file-change event on a raw stream        median ${tem} ms, p95 ${tep} ms over ${ten} writes"
echo "template write -> page reloaded and loaded, each of $tabs tabs  median ${tm} ms, p95 ${tp} ms over ${tn} tab reloads"
read -r _ tom top <<< "$(figure css-told)"
read -r _ qm qp <<< "$(figure css-queued)"
read -r _ am ap <<< "$(figure css-answer)"
read -r _ apm app <<< "$(figure css-applied)"
echo "  where each tab's share goes (median, p95 per tab update):"
echo "    write -> the page told (its stylesheet link changed)   ${tom} ms, ${top} ms"
echo "    the request waiting for a connection                  ${qm} ms, ${qp} ms"
echo "    the request sent -> the answer in                      ${am} ms, ${ap} ms"
echo "    the answer in -> the new style in effect               ${apm} ms, ${app} ms"
read -r hits updates <<< "$(figure css-from-cache)"
echo "    answered from the browser's cache                       ${hits} of ${updates} tab updates"
read -r _ pall prend <<< "$(figure css-processor)"
echo "  the browser's processor time for one stylesheet change: ${pall} ms over all its processes, ${prend} ms of it"
echo "    in the renderers (mean over the writes, idle time taken off); $(nproc) cores need at least that divided by $(nproc)"
python3 -c 'import sys; e, c, f = map(float, sys.argv[1:4]); print("the browser adds %.1f ms at the median for stylesheets over %s tabs, %.1f ms for the first tab (target: at most 30 ms)" % (c - e, sys.argv[4], f - e))' "$cem" "$cm" "$fm" "$tabs"
