#!/usr/bin/env bash
# Sets everything up and runs every test: dependencies, configure, build, ctest.
# Usage: scripts/test.sh [preset...]
#   default: the release build, then the same suite under AddressSanitizer and
#   UndefinedBehaviorSanitizer ("default dev"); "tsan" runs it under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default dev)

bash scripts/install-deps.sh "${presets[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
# Most tests spend their time waiting on a peer (a server over loopback, a
# browser, a quiet period), so ctest runs twice as many at once as there are cores.
test_jobs=$((jobs * 2))
for preset in "${presets[@]}"; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== ${preset}: test"
  ctest --preset "$preset" -j "$test_jobs"
  # ctest runs a suite as one test, so a test skipped inside one is told here.
  skipped=$(grep -ohE '^\[  SKIPPED \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+' "build/$preset/Testing/Temporary/LastTest.log" | sort -u || true)
  if [ -n "$skipped" ]; then printf 'skipped inside a suite:\n%s\n' "$skipped"; fi
done
