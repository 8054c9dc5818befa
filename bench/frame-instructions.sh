#!/usr/bin/env bash
# Instructions per frame of the draw callback and of its floor, counted by callgrind: the same on
# every run, where the benchmark's times move with the load of a shared machine.
# Usage: bench/frame-instructions.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/release}/bin/tallowick-bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Instructions collected inside the named function, divided by the number of calls to it.
per_call() {
  local function="$1" filter="$2" out="$work/callgrind.out"
  # Symbols bound at load, so that the first frame's lookups do not count.
  LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$out" --compress-strings=no \
    --compress-pos=no --toggle-collect="$function" "$bench" --benchmark_filter="$filter" \
    --benchmark_min_time=0.01 >/dev/null 2>&1
  # Calls from the benchmark loop only: the floor's check against the module's trace (one call,
  # through the tracing canvas) is taken out of the total.
  awk -v fn="$function" '
    /^summary:/ { total = $2 }
    /^fn=/ { caller = substr($0, 4) }
    /^cfn=/ { callee = substr($0, 5) }
    /^calls=/ { if (callee == fn) { pending = 1; n = substr($1, 7) + 0 }; next }
    pending { if (caller ~ /BM_(Frame|Floor)/) calls += n; else total -= $NF; pending = 0 }
    END { printf "%d", total / calls }' "$out"
}

printf '%-6s %-11s %12s %12s %7s\n' cars long_names frame_instr floor_instr ratio
for names in 0 1; do
  for cars in 2 6 8 64; do
    args="cars:$cars/long_names:$names\$"
    frame=$(per_call 'PluginHost::drawFrame(pluginsdk::sim::Canvas&)' "BM_Frame/$args")
    floor=$(per_call '(anonymous namespace)::floorFrame(GameWrapper const&, CanvasWrapper, (anonymous namespace)::FloorArguments const&)' "BM_Floor/$args")
    printf '%-6s %-11s %12s %12s %7.2f\n' "$cars" "$names" "$frame" "$floor" \
      "$(echo "$frame / $floor" | bc -l)"
  done
done
