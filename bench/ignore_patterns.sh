#!/usr/bin/env bash
# theme package over 300 files with 200-character names under a hostile
# .quorvaignore: five "*aaaa…b" patterns of 65,000 characters (325 KB), and
# the same five at the longest length that still takes part in matching.
# Target: each run within a few times the run without an ignore file.
# Usage: bench/ignore_patterns.sh BIN OUT_DIR   (bench/run.sh ignore passes both)
set -euo pipefail
bin="$1"
out="$2"
dir="$out/ignore-patterns"
rm -rf "$dir"
mkdir -p "$dir/theme/snippets"
long=$(printf 'a%.0s' $(seq 1 200))
for i in $(seq 100 399); do printf 'x' > "$dir/theme/snippets/$long$i.liquid"; done
pattern() { python3 -c 'import sys; n=int(sys.argv[1]); print("\n".join(["*" + "a" * n + "b"] * 5))' "$1"; }
pattern 65000 > "$dir/huge.ignore"
pattern 4093 > "$dir/longest.ignore"
: > "$dir/none.ignore"

package() { echo "cp $dir/$1.ignore $dir/theme/.quorvaignore && $bin theme package --no-check --path $dir/theme --output $dir/out.zip"; }
hyperfine --runs 5 --export-json "$dir/ignore.json" "$(package none)" "$(package huge)" "$(package longest)" >/dev/null
ms() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1000))' "$@"; }
echo "no ignore file                 $(ms "$dir/ignore.json" 0) ms"
echo "5 patterns of 65,000 (325 KB)  $(ms "$dir/ignore.json" 1) ms"
echo "5 patterns of 4,095            $(ms "$dir/ignore.json" 2) ms"
