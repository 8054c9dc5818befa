#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build needs and this machine lacks.
# Usage: scripts/deps.sh [GROUP...]   groups: base (default), windows, bench, browser
set -euo pipefail

packages_for() {
  case "$1" in
    base) echo cmake ninja-build g++ pkg-config googletest libgtest-dev libbenchmark-dev \
               nlohmann-json3-dev libstb-dev zlib1g-dev fonts-dejavu-core libboost1.81-dev \
               libcli11-dev bubblewrap clang-14 libclang-rt-14-dev clang-format-14 git \
               gdb valgrind linux-perf ;;
    # The cross toolchain (posix threads), its binutils for reading the DLLs, zlib built for
    # Windows, GoogleTest's sources to compile for Windows, Wine to run the Windows host and tests,
    # Python for reading the export record from the DLL file.
    windows) echo g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
                  libz-mingw-w64-dev googletest wine64 python3 ;;
    # Counting a frame's instructions (bench/frame-instructions.sh) and timing a whole run.
    bench) echo valgrind hyperfine ;;
    # Headless Chromium, its driver and Selenium for Debian's own Python, to drive the live view.
    browser) echo chromium chromium-driver python3-selenium ;;
    *) echo "scripts/deps.sh: unknown package group '$1' (base, windows, bench, browser)" >&2; exit 2 ;;
  esac
}

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(base)
missing=()
for group in "${groups[@]}"; do
  for package in $(packages_for "$group"); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/deps.sh: missing Debian packages: ${missing[*]}" >&2
  echo "  install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "scripts/deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
