#!/usr/bin/env bash
# Quick start: installs what is missing, builds everything, and shows the module as the host
# sees it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh base
cmake --preset dev >/dev/null
cmake --build --preset dev
build/dev/bin/tallowick-host info build/dev/bin/Tallowick.so
