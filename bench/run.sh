#!/usr/bin/env bash
# Runs every benchmark, each beside its peer, and prints the figures.
# Usage: bench/run.sh [startup|check|package|push|pull|only-changed|proxy|proxy-heads|sync|live-reload|page-update|watch|ignore|soak ...]   (default: all but sync and soak)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/bench/out"
mkdir -p "$out"

bash scripts/install-deps.sh bench
cmake --preset default >/dev/null
cmake --build --preset default --target quorva >/dev/null
bin="$root/build/default/src/quorva"
cc -O2 -o "$out/floor" bench/floor.c
cc -O2 -o "$out/readall" bench/readall.c

which=("$@")
[ ${#which[@]} -eq 0 ] && which=(startup check package push pull only-changed proxy proxy-heads live-reload page-update watch ignore)

# Mean wall time in milliseconds of one hyperfine command, from its JSON export.
mean_ms() { python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1000))' "$@"; }
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

theme="$out/theme"
ensure_theme() {
  if [ ! -f "$theme/theme.json" ]; then
    echo "generating the synthetic theme in $theme"
    python3 bench/gen_theme.py "$theme"
  fi
  echo "theme: $(find "$theme" -type f | wc -l) files, $(du -sb "$theme" | cut -f1) bytes"
}

for b in "${which[@]}"; do
  case "$b" in
  startup)
    echo "== start-up: quorva --version / --help against a program that only exits"
    # The installed program too: stripped, as cmake --install leaves it.
    rm -rf "$out/install"
    cmake --install build/default --prefix "$out/install" >/dev/null
    installed="$out/install/bin/quorva"
    hyperfine -N --warmup 20 --runs 300 --export-json "$out/startup.json" \
      "$out/floor" "$bin --version" "$bin --help" "$installed --version" >/dev/null
    floor=$(mean_ms "$out/startup.json" 0)
    v=$(mean_ms "$out/startup.json" 1)
    h=$(mean_ms "$out/startup.json" 2)
    i=$(mean_ms "$out/startup.json" 3)
    echo "floor            ${floor} ms"
    echo "quorva --version ${v} ms  (x$(ratio "$v" "$floor") the floor; target at most x1.5)"
    echo "quorva --help    ${h} ms  (x$(ratio "$h" "$floor") the floor; target at most x1.5)"
    echo "installed        ${i} ms  (x$(ratio "$i" "$floor") the floor; $(stat -c %s "$installed") bytes, stripped)"
    ;;
  check)
    ensure_theme
    echo "== theme check --json against rg -j1 with the same four content patterns"
    # One pattern per line, read by rg itself, so no shell quoting stands between them.
    cat > "$out/patterns.txt" <<'PATTERNS'
https?://[a-zA-Z0-9.-]+\.(?:cdnjs|unpkg|jsdelivr|cloudflare)\.
(?i)(api[_-]?key|secret[_-]?key|password)\s*[:=]\s*["']?\w{16,}
\{%[-\s]
[-\s]?%\}
PATTERNS
    rgcmd="rg -j1 --no-ignore --hidden -c -g '*.liquid' -g '*.css' -g '*.js' -g '*.json' -g '!node_modules' -g '!.git' -g '!.quorva' -f '$out/patterns.txt' '$theme'"
    eval "$rgcmd" > /dev/null || { echo "rg failed" >&2; exit 1; }
    hyperfine --warmup 2 --runs 10 -i --export-json "$out/check.json" \
      "$out/readall '$theme'" "$bin theme check --json --path '$theme'" "$rgcmd" >/dev/null
    floor=$(mean_ms "$out/check.json" 0)
    ours=$(mean_ms "$out/check.json" 1)
    rg=$(mean_ms "$out/check.json" 2)
    echo "read-only floor  ${floor} ms"
    echo "quorva check     ${ours} ms  (x$(ratio "$ours" "$rg") rg; x$(ratio "$ours" "$floor") the floor)"
    echo "rg -j1           ${rg} ms"
    largest=$(find "$theme" -type f -printf '%s\n' | sort -n | tail -n 1)
    echo "peak memory: quorva $(peak_kib "$bin" theme check --json --path "$theme") KiB, rg $(eval "peak_kib $rgcmd") KiB; largest file $((largest / 1024)) KiB"
    ;;
  package)
    ensure_theme
    echo "== theme package --no-check against zip -6 -X of the same files"
    rm -f "$out/ours.zip" "$out/peer.zip"
    "$bin" theme package --no-check --path "$theme" --output "$out/ours.zip" >/dev/null
    unzip -Z1 "$out/ours.zip" > "$out/files.txt"
    hyperfine --warmup 1 --runs 10 --export-json "$out/package.json" \
      --prepare "rm -f '$out/ours.zip' '$out/peer.zip'" \
      "$bin theme package --no-check --path '$theme' --output '$out/ours.zip'" \
      "cd '$theme' && zip -q -6 -X '$out/peer.zip' -@ < '$out/files.txt'" >/dev/null
    ours=$(mean_ms "$out/package.json" 0)
    zip=$(mean_ms "$out/package.json" 1)
    "$bin" theme package --no-check --path "$theme" --output "$out/ours.zip" >/dev/null
    (cd "$theme" && zip -q -6 -X "$out/peer.zip" -@ < "$out/files.txt")
    so=$(stat -c %s "$out/ours.zip")
    sp=$(stat -c %s "$out/peer.zip")
    echo "quorva package   ${ours} ms, ${so} bytes  (x$(ratio "$ours" "$zip") zip's time; size x$(ratio "$so" "$sp") zip's)"
    echo "zip -6 -X        ${zip} ms, ${sp} bytes"
    if unzip -tq "$out/ours.zip" >/dev/null; then echo "unzip -t: ours.zip OK ($(wc -l < "$out/files.txt") entries)"; else echo "unzip -t: ours.zip FAILED"; exit 1; fi
    echo "peak memory: quorva $(peak_kib "$bin" theme package --no-check --path "$theme" --output "$out/ours.zip") KiB"
    ;;
  push|pull) echo "== theme $b of 500 files, 20 ms per transfer, against curl"; bash "bench/$b.sh" "$bin" "$out" ;;
  only-changed) echo "== --only-changed on 500 files, 20 ms per request"; bash bench/only_changed.sh "$bin" "$out" ;;
  proxy) bash bench/proxy.sh ;;
  proxy-heads) echo "== the preview proxy under slow and endless request heads"; bash bench/proxy_heads.sh ;;
  sync) bash "$root/bench/initial_sync.sh" ;;
  live-reload) bash "$root/bench/live_reload.sh" ;;
  page-update) bash "$root/bench/page_update.sh" ;;
  soak) bash "$root/bench/soak.sh" ;;
  watch) bash "$root/bench/watch.sh" ;;
  ignore) echo "== theme package under a 325 KB .quorvaignore of five long patterns"; bash bench/ignore_patterns.sh "$bin" "$out" ;;
  *) echo "unknown benchmark: $b" >&2; exit 2 ;;
  esac
done
