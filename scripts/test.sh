#!/usr/bin/env bash
# Sets everything up and runs every test: dependencies, configure, build, ctest.
# Usage: scripts/test.sh [preset...]
#   default: the release build, then the same suite under AddressSanitizer and
#   UndefinedBehaviorSanitizer ("default dev"); "tsan" runs it under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default dev)

jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
done
