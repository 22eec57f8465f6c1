#!/usr/bin/env bash
# Runs one fuzz target for a time: new inputs go to the scratch folder, the
# kept corpus is only read. A crash leaves its input in the scratch folder.
# usage: run-fuzz.sh TARGET SECONDS SCRATCH CORPUS [DICTIONARY]
set -euo pipefail
target=$1 seconds=$2 scratch=$3 corpus=$4 dict=${5:-}
mkdir -p "$scratch"
cd "$scratch"
extra=()
[ -n "$dict" ] && extra=(-dict="$dict")
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$scratch/" "${extra[@]}" "$scratch" "$corpus"
