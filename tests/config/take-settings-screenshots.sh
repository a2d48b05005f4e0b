#!/bin/sh
# Screenshots of the configuration pages under Xvfb, into docs/screenshots.
# Usage: tests/config/take-settings-screenshots.sh <build folder>
set -e
build=$(cd "$1" && pwd)
out=$(cd "$(dirname "$0")/../.." && pwd)/docs/screenshots
mkdir -p "$out"
Xvfb :97 -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
sleep 1
for page in 0 1 2 3 4 5; do
  name=$(echo "user-interface folders system locations zip-email multi-disk" | cut -d' ' -f$((page + 1)))
  DISPLAY=:97 "$build/bin/settings_page_viewer" "$page" &
  viewer=$!
  sleep 2
  window=$(DISPLAY=:97 xdotool search --sync --onlyvisible --pid $viewer | head -1)
  DISPLAY=:97 import -window "$window" "$out/settings-$name.png"
  kill $viewer
  wait $viewer 2>/dev/null || true
done
