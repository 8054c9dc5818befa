#!/usr/bin/env bash
# Reproducibility: copies the source tree into two directories of different names and lengths,
# builds every binary the project ships in each with the project's preset (the module, the SDK
# library and the host), and compares each pair byte for byte.
# Usage: scripts/repro-check.sh [native|mingw]...   (default: both)
#   native: Tallowick.so, libpluginsdk.so and tallowick-host with the dev preset;
#   mingw: Tallowick.dll, pluginsdk.dll and tallowick-host.exe with the mingw preset.
# Exits 1 if any pair differs or any binary carries a directory of the build machine.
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
binaries_for() {
  case "$1" in
    native) echo Tallowick.so libpluginsdk.so tallowick-host ;;
    mingw) echo Tallowick.dll pluginsdk.dll tallowick-host.exe ;;
  esac
}

build_binaries() {  # tree platform log
  local preset
  preset=$(preset_for "$2")
  (cd "$1" && cmake --preset "$preset" -DTALLOWICK_BUILD_TESTS=OFF &&
    cmake --build "build/$preset" --target Tallowick pluginsdk tallowick-host) >"$3" 2>&1
}

failed=0
for platform in "${platforms[@]}"; do
  case "$platform" in native | mingw) ;; *)
    echo "repro-check: unknown platform '$platform' (native, mingw)" >&2
    exit 2
    ;;
  esac
  preset=$(preset_for "$platform")
  # Two trees whose paths differ in name and length: a path that leaks into a binary shows.
  first="$work/$platform/a"
  second="$work/$platform/second-source-tree"
  copy_tree "$first"
  copy_tree "$second"
  built=1
  for tree in "$first" "$second"; do
    if ! build_binaries "$tree" "$platform" "$tree.log"; then
      echo "FAIL reproducible $platform: the build in $tree failed:" >&2
      tail -20 "$tree.log" >&2
      built=0
    fi
  done
  [ $built -eq 1 ] || {
    failed=1
    continue
  }
  for binary in $(binaries_for "$platform"); do
    a="$first/build/$preset/bin/$binary"
    b="$second/build/$preset/bin/$binary"
    ok=1
    for file in "$a" "$b"; do
      # The folder the tree was copied into, or the temporary folder above it.
      if grep -q -a -F "$work" "$file"; then
        echo "FAIL reproducible $binary: $file holds the path of its build directory:" \
          "$(strings -a "$file" | grep -F "$work" | head -3 | tr '\n' ' ')" >&2
        ok=0
      fi
    done
    if ! cmp -s "$a" "$b"; then
      echo "FAIL reproducible $binary: two builds of the same tree differ" \
        "($(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes; sizes $(stat -c %s "$a") and" \
        "$(stat -c %s "$b"); first difference: $(cmp "$a" "$b" 2>&1 | head -1))" >&2
      ok=0
    fi
    if [ $ok -eq 1 ]; then
      echo "PASS reproducible $binary: byte-identical from two directories" \
        "($(sha256sum <"$a" | cut -c1-16))"
    else
      failed=1
    fi
  done
done
exit $failed
