#!/usr/bin/env bash
# Sets everything up and runs the main job offline: no account, no network.
# A local stand-in for the platform answers on 127.0.0.1, so the tool behaves
# as it does against the real one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target quorva >/dev/null
bin="$root/build/default/src/quorva"

run() { printf '\n$ %s\n' "$*"; "$@"; }

run "$bin" --version
run "$bin" --help
