#!/usr/bin/env bash
# Quick start: installs what is missing, builds the host, the module and its SDK library (not the
# tests), shows the module as the host sees it, and renders the bundled demo replay to one PNG per
# frame and one sheet of them all.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh base
cmake --preset dev >/dev/null
cmake --build --preset dev --target tallowick-host Tallowick pluginsdk
build/dev/bin/tallowick-host info build/dev/bin/Tallowick.so
pictures=build/dev/demo
sheet=build/dev/demo-sheet.png
rm -f "$pictures"/frame-*.png
build/dev/bin/tallowick-host run scenarios/demo.json --png "$pictures" --sheet "$sheet" --quiet
count=$(find "$pictures" -maxdepth 1 -name 'frame-*.png' | wc -l)
echo "demo replay: $count frames pictured in $PWD/$pictures (frame-0001.png ...)"
echo "demo sheet, every frame at a glance: $PWD/$sheet"
