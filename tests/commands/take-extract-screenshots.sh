#!/bin/sh
# The extract count after members that could not be written, drawn offscreen
# into docs/screenshots/extract-count-failure.png.
# Usage: tests/commands/take-extract-screenshots.sh <build folder>
set -e
build=$(cd "$1" && pwd)
out=$(cd "$(dirname "$0")/../.." && pwd)/docs/screenshots
mkdir -p "$out"
cmake --build "$build" --target extract_count_screen >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/extract_count_screen" "$out/extract-count-failure.png"
