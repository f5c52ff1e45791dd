#!/usr/bin/env bash
# Sets everything up and runs the main workflow offline: no account, no network.
# A stand-in for the platform (quorva-fake-platform) answers on 127.0.0.1, so
# the tool behaves as it does against the real one; HOME is a scratch folder,
# so nothing of yours is read or changed.
#
#   scripts/demo.sh        scaffold, check and package a theme
#   scripts/demo.sh dev    scaffold a theme and run `theme dev` on it until Ctrl-C
set -euo pipefail
mode="${1:-workflow}"
case "$mode" in
  workflow | dev) ;;
  *) echo "usage: scripts/demo.sh [dev]" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target quorva quorva-fake-platform >/dev/null
bin="$root/build/default/src/quorva"
fake="$(find "$root/build/default/tests" -name quorva-fake-platform -type f -perm -u+x | head -n 1)"

scratch="$(mktemp -d)"
platform_pid=""
cleanup() {
  [ -n "$platform_pid" ] && kill "$platform_pid" 2>/dev/null && wait "$platform_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The stand-in prints one line: QUORVA_API_URL=... QUORVA_TOKEN=...
"$fake" --port 0 > "$scratch/platform.env" &
platform_pid=$!
for _ in $(seq 100); do [ -s "$scratch/platform.env" ] && break; sleep 0.1; done
read -r url_setting token_setting < "$scratch/platform.env"
export HOME="$scratch/home" "${url_setting?}" "${token_setting?}"
mkdir -p "$HOME" "$scratch/work"
cd "$scratch/work"

run() { printf '\n\033[1m$ %s\033[0m\n' "$*"; "$@"; }

run "$bin" --version
run "$bin" auth whoami
run "$bin" store list
run "$bin" theme init my-theme
cd my-theme
if [ "$mode" = dev ]; then
  run "$bin" store use demo-store
  printf '\nOpen http://127.0.0.1:9292 and edit the files in %s:\n' "$PWD"
  printf 'a stylesheet change restyles the page in place, any other change reloads it. Ctrl-C ends it.\n'
  run "$bin" theme dev --port 9292
  exit 0
fi
run "$bin" theme check
run "$bin" theme package
run unzip -l "$(ls -- *.zip | head -n 1)"
cd ..
run "$bin" store use demo-store
run "$bin" theme push --dir my-theme
run "$bin" theme list
run "$bin" theme pull --dir pulled
