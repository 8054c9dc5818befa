#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with warnings as errors, runs the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh base
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci
