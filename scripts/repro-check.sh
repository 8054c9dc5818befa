#!/usr/bin/env bash
# Reproducibility: copies the source tree into two directories of different names and lengths,
# builds the module in each with the project's preset, and compares the two files byte for byte.
# Usage: scripts/repro-check.sh [native|mingw]...   (default: both)
#   native: Tallowick.so with the dev preset; mingw: Tallowick.dll with the mingw preset.
# Exits 1 if any pair differs or carries a directory of the build machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(native mingw)

work=$(mktemp -d "${TMPDIR:-/tmp}/tallowick-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files of this tree that a clone would have, plus new files not yet committed: the build
# output and anything git ignores stay behind.
copy_tree() {
  mkdir -p "$1"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard |
      (cd "$root" && xargs -0 tar -cf - --no-recursion --ignore-failed-read 2>/dev/null) |
      tar -xf - -C "$1"
  else
    tar -cf - --exclude=./build --exclude=./out -C "$root" . | tar -xf - -C "$1"
  fi
}

preset_for() { case "$1" in native) echo dev ;; mingw) echo mingw ;; esac; }
module_for() { case "$1" in native) echo Tallowick.so ;; mingw) echo Tallowick.dll ;; esac; }

build_module() {  # tree platform log
  local preset
  preset=$(preset_for "$2")
  (cd "$1" && cmake --preset "$preset" -DTALLOWICK_BUILD_TESTS=OFF &&
    cmake --build "build/$preset" --target Tallowick) >"$3" 2>&1
}

failed=0
for platform in "${platforms[@]}"; do
  case "$platform" in native | mingw) ;; *)
    echo "repro-check: unknown platform '$platform' (native, mingw)" >&2
    exit 2
    ;;
  esac
  preset=$(preset_for "$platform")
  module=$(module_for "$platform")
  # Two trees whose paths differ in name and length: a path that leaks into the binary shows.
  first="$work/$platform/a"
  second="$work/$platform/second-source-tree"
  copy_tree "$first"
  copy_tree "$second"
  ok=1
  for tree in "$first" "$second"; do
    if ! build_module "$tree" "$platform" "$tree.log"; then
      echo "FAIL reproducible $module: the build in $tree failed:" >&2
      tail -20 "$tree.log" >&2
      ok=0
    fi
  done
  if [ $ok -eq 1 ]; then
    a="$first/build/$preset/bin/$module"
    b="$second/build/$preset/bin/$module"
    for tree in "$first" "$second"; do
      if grep -q -a -F "$work" "$tree/build/$preset/bin/$module"; then
        echo "FAIL reproducible $module: the binary built in $tree holds the path of its build" \
          "directory" >&2
        ok=0
      fi
    done
    if ! cmp -s "$a" "$b"; then
      echo "FAIL reproducible $module: two builds of the same tree differ" \
        "($(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes; sizes $(stat -c %s "$a") and" \
        "$(stat -c %s "$b"); first difference: $(cmp "$a" "$b" 2>&1 | head -1))" >&2
      ok=0
    fi
  fi
  if [ $ok -eq 1 ]; then
    echo "PASS reproducible $module: byte-identical from two directories ($(sha256sum <"$a" | cut -c1-16))"
  else
    failed=1
  fi
done
exit $failed
