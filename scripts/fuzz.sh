#!/usr/bin/env bash
# Fuzzes every target in tests/fuzz/ in turn with libFuzzer (clang 16,
# AddressSanitizer and UndefinedBehaviorSanitizer).
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]
# Each target starts from its seed corpus in tests/fuzz/corpus/<target>/ and
# keeps what it learns in build/fuzz/corpus/<target>/ (the seeds stay as they
# are). A crash leaves its input in build/fuzz/findings/<target>/ and stops
# the run; add the input to the target's seed corpus once the fault is fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
# Every tests/fuzz/<target>_fuzz.cpp, unless targets are named.
all=()
for source in tests/fuzz/*_fuzz.cpp; do
  name="${source##*/}"
  all+=("${name%_fuzz.cpp}")
done
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

bash scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
# Stack traces with file and line when any LLVM symbolizer is at hand.
for symbolizer in llvm-symbolizer-16 llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v "$symbolizer")}"
    break
  fi
done
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  findings="build/fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  echo "== $target: ${seconds}s"
  # Inputs up to 1 MB: the suite's own run covers the far larger ones.
  status=0
  "build/fuzz/tests/fuzz/fuzz_$target" "$corpus" "tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=1048576 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"build/fuzz/$target.log" 2>&1 || status=$?
  grep -aE '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::number_of_executed_units|ERROR|SUMMARY|check failed|Test unit written' \
    "build/fuzz/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target failed; its input is in $findings/, the log in build/fuzz/$target.log" >&2
    exit 1
  fi
done
