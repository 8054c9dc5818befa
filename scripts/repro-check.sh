#!/usr/bin/env bash
# Reproducibility: copies the source tree into two directories of different names and lengths,
# builds every binary the project ships in each with the project's preset (the module, the SDK
# library and the host) and the release archive (cpack, with SOURCE_DATE_EPOCH set to the last
# commit's time unless it is set), and compares each pair byte for byte.
# Usage: scripts/repro-check.sh [native|mingw]...   (default: both)
#   native: Tallowick.so, libpluginsdk.so and tallowick-host with the dev preset, and
#           tallowick-VERSION-linux-x86_64.tar.gz with the release preset;
#   mingw: Tallowick.dll, pluginsdk.dll and tallowick-host.exe, and
#          tallowick-VERSION-windows-x86_64.zip, with the mingw preset.
# Exits 1 if any pair differs or any binary or archive carries a directory of the build machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(native mingw)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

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

archive_preset_for() { case "$1" in native) echo release ;; mingw) echo mingw ;; esac; }
archive_pattern_for() {
  case "$1" in
    native) echo 'tallowick-*-linux-x86_64.tar.gz' ;;
    mingw) echo 'tallowick-*-windows-x86_64.zip' ;;
  esac
}

build_binaries() {  # tree platform log
  local preset archive_preset
  preset=$(preset_for "$2")
  archive_preset=$(archive_preset_for "$2")
  (cd "$1" && cmake --preset "$preset" -DTALLOWICK_BUILD_TESTS=OFF &&
    cmake --build "build/$preset" --target Tallowick pluginsdk tallowick-host &&
    cmake --preset "$archive_preset" -DTALLOWICK_BUILD_TESTS=OFF -DTALLOWICK_BUILD_BENCH=OFF &&
    cmake --build "build/$archive_preset" && cd "build/$archive_preset" && cpack) >"$3" 2>&1
}

# Where a file names the folder the tree was copied into, or the temporary folder above it: a
# binary's strings, an archive's files.
leaked_paths() {  # file
  case "$1" in
    *.tar.gz | *.zip)
      mkdir -p "$1.files" && (cd "$1.files" && cmake -E tar xf "$1") &&
        { grep -r -l -a -F "$work" "$1.files" || true; } | head -3 | tr '\n' ' '
      ;;
    *) { strings -a "$1" | grep -F "$work" || true; } | head -3 | tr '\n' ' ' ;;
  esac
}

# Two builds' copies of one file: both made, neither naming its build directory, the same bytes.
check_pair() {  # name a b
  local ok=1 file leaked
  for file in "$2" "$3"; do
    if [ ! -f "$file" ]; then
      echo "FAIL reproducible $1: $file was not made" >&2
      return 1
    fi
    leaked=$(leaked_paths "$file")
    if [ -n "$leaked" ]; then
      echo "FAIL reproducible $1: $file holds the path of its build directory: $leaked" >&2
      ok=0
    fi
  done
  if ! cmp -s "$2" "$3"; then
    echo "FAIL reproducible $1: two builds of the same tree differ" \
      "($(cmp -l "$2" "$3" 2>/dev/null | wc -l) bytes; sizes $(stat -c %s "$2") and" \
      "$(stat -c %s "$3"); first difference: $(cmp "$2" "$3" 2>&1 | head -1))" >&2
    ok=0
  fi
  [ $ok -eq 1 ] || return 1
  echo "PASS reproducible $1: byte-identical from two directories ($(sha256sum <"$2" | cut -c1-16))"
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
    check_pair "$binary" "$first/build/$preset/bin/$binary" "$second/build/$preset/bin/$binary" ||
      failed=1
  done
  folder=build/$(archive_preset_for "$platform")
  archive=$(cd "$first/$folder" && compgen -G "$(archive_pattern_for "$platform")" | head -1) ||
    archive="$(archive_pattern_for "$platform")"
  check_pair "$archive" "$first/$folder/$archive" "$second/$folder/$archive" || failed=1
done
exit $failed
