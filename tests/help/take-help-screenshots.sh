#!/bin/sh
# Screenshots of the mail, search and about windows and of the help page,
# under Xvfb, into docs/screenshots.
# Usage: tests/help/take-help-screenshots.sh <build folder>   (display :94)
set -e
build=$(cd "$1" && pwd)
out=$(cd "$(dirname "$0")/../.." && pwd)/docs/screenshots
# A user's files in a home folder of their own, made and removed here.
demo=/home/ann
if [ -e "$demo" ]; then echo "$demo exists already" >&2; exit 1; fi
mkdir -p "$out"
Xvfb :94 -screen 0 1000x700x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb; rm -rf "$demo"' EXIT
sleep 1
shot() {  # scene file
  DISPLAY=:94 "$build/bin/mail_search_screens" "$1" "$demo" &
  pid=$!
  sleep 4
  DISPLAY=:94 import -window root "$out/$2"
  kill $pid
  wait $pid 2>/dev/null || true
}
shot mail mail-1-window.png
shot attach mail-2-attachments.png
shot search search-1-result.png
shot about about-box.png
DISPLAY=:94 "$build/bin/settings_page_viewer" 4 &
pid=$!
sleep 3
window=$(DISPLAY=:94 xdotool search --sync --onlyvisible --pid $pid | head -1)
DISPLAY=:94 import -window "$window" "$out/mail-3-settings.png"
kill $pid
wait $pid 2>/dev/null || true
# The help page shows the same pictures.
help=$(cd "$(dirname "$0")/../../help/Help/images" && pwd)
for f in mail-1-window mail-2-attachments mail-3-settings search-1-result about-box; do
  cp "$out/$f.png" "$help/"
done
cmake --build "$build" --target tovrik_helppage >/dev/null
if command -v dillo >/dev/null; then
  DISPLAY=:94 dillo -g 1000x700+0+0 "$build/bin/Help/mainwindow.html" >/dev/null 2>&1 &
  pid=$!
  sleep 4
  DISPLAY=:94 import -window root "$out/help-page.png"
  kill $pid
fi
