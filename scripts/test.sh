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
  # Each test target compiled whole: the fastest build from scratch (see tests/CMakeLists.txt).
  cmake --preset "$preset" -DQUORVA_TEST_UNITY_BATCH=0 >/dev/null
done

# The later presets build in the background at the lowest priority while the
# first builds and runs its tests: the compiler then takes only the processor
# time the foreground leaves idle (a single compile step, a link, a test
# waiting on its peer), so the foreground keeps its pace and the later builds
# are mostly done by the time their turn comes. Their output waits in a log.
# (With more than two presets they build one after another, and the second
# preset's tests wait for all of them.)
later=("${presets[@]:1}")
background=""
background_log="build/.later-builds.log"
stop_background() {
  if [ -n "$background" ]; then
    kill -- "-$background" 2>/dev/null || true
    wait "$background" 2>/dev/null || true
    background=""
  fi
}
trap stop_background EXIT
if [ ${#later[@]} -gt 0 ]; then
  mkdir -p build
  # Job control gives the builds a process group of their own, so a failure
  # here stops their compilers too, not only the shell that started them. A
  # session of their own (setsid) would not do: the kernel shares the
  # processor equally between sessions (autogroups) whatever their niceness.
  set -m
  nice -n 19 bash -c '
    set -e
    for preset in "$@"; do
      echo "== ${preset}: build (started in the background)"
      cmake --build --preset "$preset" -j '"$jobs"'
      echo "== ${preset}: built"
    done' later-builds "${later[@]}" > "$background_log" 2>&1 &
  background=$!
  set +m
fi

for i in "${!presets[@]}"; do
  preset="${presets[$i]}"
  if [ "$i" -eq 0 ]; then
    echo "== ${preset}: build"
    cmake --build --preset "$preset" -j "$jobs"
  else
    if [ -n "$background" ]; then
      status=0
      wait "$background" || status=$?
      background=""
      cat "$background_log"
      [ "$status" -eq 0 ] || { echo "the background builds failed (status $status)" >&2; exit "$status"; }
    fi
    # Built in the background already: this only confirms it is up to date.
    cmake --build --preset "$preset" -j "$jobs"
  fi
  echo "== ${preset}: test"
  ctest --preset "$preset" -j "$test_jobs"
  # ctest runs a suite as one test, so a test skipped inside one is told here.
  skipped=$(grep -ohE '^\[  SKIPPED \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+' "build/$preset/Testing/Temporary/LastTest.log" | sort -u || true)
  if [ -n "$skipped" ]; then printf 'skipped inside a suite:\n%s\n' "$skipped"; fi
done
