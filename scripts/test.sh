#!/usr/bin/env bash
# Sets everything up and runs every test: dependencies, configure, build, ctest.
# Usage: scripts/test.sh [preset...]
#   default: the release build and the same suite under AddressSanitizer and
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
done

# The presets' test runs share the machine, side by side: their suites wait on
# peers far more than they compute, so one run alone left a core idle for
# minutes. Each writes its own log, shown when it ends.
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
echo "== test: ${presets[*]}"
for preset in "${presets[@]}"; do
  ctest --preset "$preset" -j "$test_jobs" >"build/$preset/ctest.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!presets[@]}"; do
  preset=${presets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  echo "== ${preset}: test"
  cat "build/$preset/ctest.log"
  # ctest runs a suite as one test, so a test skipped inside one is told here.
  skipped=$(grep -ohE '^\[  SKIPPED \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+' "build/$preset/Testing/Temporary/LastTest.log" | sort -u || true)
  if [ -n "$skipped" ]; then printf 'skipped inside a suite:\n%s\n' "$skipped"; fi
  [ "$rc" -eq 0 ] || status=$rc
done
exit "$status"
