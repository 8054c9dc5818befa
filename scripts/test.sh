#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with warnings as errors, runs the suite, then
# the Windows checks (cross build, DLL contents, Wine against the native host, reproducibility).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh base
scripts/format-check.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci
scripts/windows-check.sh
# Under AddressSanitizer and UndefinedBehaviorSanitizer (clang): the first report fails the run.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
# Each libFuzzer target for a bounded time (scripts/fuzz.sh SECONDS to fuzz longer).
scripts/fuzz.sh 30
