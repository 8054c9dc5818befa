#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a bounded time, starting from the
# seeds made from the checked-in scenarios and the checked-in regression inputs. New inputs go to
# build/fuzz/corpus/TARGET; an input that finds a fault is written to build/fuzz/crashes/.
# Usage: scripts/fuzz.sh [SECONDS_EACH [TARGET...]]
#   default: 30 seconds, targets module scenario background worker
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(module scenario background worker)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/crashes
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "fuzzing $target for $seconds s" >&2
  # Seeds are made from the scenarios for the targets that read them; every target has its own
  # checked-in inputs.
  seeds=()
  [ -d build/fuzz/fuzz/seeds/"$target" ] && seeds=(build/fuzz/fuzz/seeds/"$target")
  build/fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/crashes/"$target"- \
    "$corpus" "${seeds[@]}" fuzz/regressions/"$target"
done
# Reached only when every target ran its time without a finding (set -e stops at the first).
echo "fuzz: ${#targets[@]} passed, 0 failed"
