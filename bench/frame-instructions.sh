#!/usr/bin/env bash
# Instructions per frame of the draw callback and of its floor, counted by callgrind: the same on
# every run, where the benchmark's times move with the load of a shared machine.
# Usage: bench/frame-instructions.sh [BUILD_DIR]   (default build/release, the release preset)
# Needs valgrind (scripts/deps.sh bench installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bin/tallowick-bench"

fail() {
  echo "frame-instructions: $*" >&2
  exit 1
}
command -v valgrind >/dev/null ||
  fail "valgrind is not installed: scripts/deps.sh bench installs it (apt-get install valgrind)"
[ -x "$bench" ] ||
  fail "no $bench: build it first" \
    "(cmake --preset release && cmake --build --preset release --target tallowick-bench)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Instructions collected inside the named function, divided by the number of calls to it. The
# benchmark calls tallowick_measured_frame and tallowick_measured_floor once a frame from its
# loop, and nowhere else: names of the benchmark's own, which no C++ signature changes.
per_call() {
  local function="$1" filter="$2" out="$work/callgrind.out"
  # Symbols bound at load, so that the first frame's lookups do not count.
  if ! LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$out" \
    --compress-strings=no --compress-pos=no --toggle-collect="$function" "$bench" \
    --benchmark_filter="$filter" --benchmark_min_time=0.01 >"$work/run.log" 2>&1; then
    tail -20 "$work/run.log" >&2
    fail "callgrind could not run $bench --benchmark_filter=$filter"
  fi
  awk -v fn="$function" '
    /^summary:/ { total = $2 }
    /^cfn=/ { callee = substr($0, 5) }
    /^calls=/ { if (callee == fn) calls += substr($1, 7) + 0 }
    END { if (calls > 0 && total > 0) printf "%d", total / calls }' "$out"
}

measure() {  # function filter
  local count
  count=$(per_call "$1" "$2")
  [ -n "$count" ] || fail "callgrind saw no call to $1 in $2: is $bench built from this tree?"
  echo "$count"
}

printf '%-6s %-11s %12s %12s %7s\n' cars long_names frame_instr floor_instr ratio
for names in 0 1; do
  for cars in 2 6 8 64; do
    args="cars:$cars/long_names:$names\$"
    frame=$(measure tallowick_measured_frame "BM_Frame/$args")
    floor=$(measure tallowick_measured_floor "BM_Floor/$args")
    awk -v cars="$cars" -v names="$names" -v frame="$frame" -v floor="$floor" \
      'BEGIN { printf "%-6s %-11s %12d %12d %7.2f\n", cars, names, frame, floor, frame / floor }'
  done
done
