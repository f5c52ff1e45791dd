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
# Most tests spend their time waiting on a peer (a server over loopback, a
# browser, a quiet period), so ctest runs twice as many at once as there are cores.
test_jobs=$((jobs * 2))

# One preset's tests run while the next preset builds: they mostly wait, and the
# compiler can have the processor meanwhile. The build yields to them (nice), so
# a test that needs the processor for a moment gets it at once.
pending_preset="" pending_pid="" failed=0
report() {
  local preset=$1 status=$2
  cat "build/$preset/test-output.log"
  # ctest runs a suite as one test, so a test skipped inside one is told here.
  local skipped
  skipped=$(grep -ohE '^\[  SKIPPED \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+' "build/$preset/Testing/Temporary/LastTest.log" | sort -u || true)
  if [ -n "$skipped" ]; then printf 'skipped inside a suite:\n%s\n' "$skipped"; fi
  if [ "$status" -ne 0 ]; then echo "== ${preset}: tests FAILED"; failed=1; fi
}
finish_pending() {
  [ -n "$pending_pid" ] || return 0
  local status=0
  wait "$pending_pid" || status=$?
  report "$pending_preset" "$status"
  pending_preset="" pending_pid=""
}
# A build that fails ends the run: the tests still going end with it.
trap 'if [ -n "$pending_pid" ]; then pkill -TERM -P "$pending_pid" 2>/dev/null || true; kill "$pending_pid" 2>/dev/null || true; fi' EXIT

for preset in "${presets[@]}"; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  if [ -n "$pending_pid" ]; then
    nice -n 10 cmake --build --preset "$preset" -j "$jobs"
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
  finish_pending
  echo "== ${preset}: test (its output follows when it ends)"
  ctest --preset "$preset" -j "$test_jobs" > "build/$preset/test-output.log" 2>&1 &
  pending_preset=$preset pending_pid=$!
done
finish_pending
trap - EXIT
exit "$failed"
