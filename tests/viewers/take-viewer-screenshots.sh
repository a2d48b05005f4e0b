#!/bin/sh
# The view/run/install walk-through under Xvfb, into docs/screenshots/view-*.png.
# Usage: tests/viewers/take-viewer-screenshots.sh <build folder>  (build the target viewer_screenshots too)
# Needs Xvfb, xdotool, imagemagick (import, convert) and zip.
set -e
build=$(cd "$1" && pwd)
out=$(cd "$(dirname "$0")/../.." && pwd)/docs/screenshots
work=$(mktemp -d)
trap 'kill $app 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=:93
Xvfb $DISPLAY -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1

# The program with its libraries and a settings file of its own.
mkdir -p "$work/bin" "$work/tmp" "$work/src/docs" "$work/pkg"
cp "$build"/bin/tovrik "$build"/bin/lib*.so "$work/bin/"
printf '[FOLDERS]\nTEMP=%s/tmp/\n[AVAILABLEINSTALL]\nFILENAMES=install.exe;setup.sh\n' "$work" > "$work/bin/Tovra.ini"

cd "$work/src"
printf 'Tovrik demo archive\n===================\n\nThis text lives in the folder "docs" of the archive.\nEdit it, close the viewer and answer Yes:\nthe archive gets the new text under docs/readme.txt.\n\nGr\303\274\303\237e, \302\241hola!, \346\227\245\346\234\254\350\252\236 \342\200\224 UTF-8 stays UTF-8.\n' > docs/readme.txt
convert -size 480x320 plasma:fractal -seed 3 photo.jpg
for c in red:20 green:60 blue:100; do
  convert -size 120x80 xc:white -fill "${c%:*}" -draw "circle ${c#*:},40 ${c#*:},55" "f-${c%:*}.gif"
done
convert -delay 30 -loop 0 f-red.gif f-green.gif f-blue.gif anim.gif
zip -q -r ../demo.zip docs photo.jpg anim.gif
cd "$work/pkg"
printf '#!/bin/sh\necho "installed from $(pwd)" > "%s/installed"\n' "$work" > setup.sh
echo data > data.txt
zip -q ../pkg.zip setup.sh data.txt
cd "$work"

"$work/bin/tovrik" "$work/demo.zip" >/dev/null 2>&1 &
app=$!
sleep 3
# Text member: open, find "archive" twice, edit, close and answer Yes.
xdotool mousemove 320 298 click --repeat 2 --delay 80 1; sleep 2
xdotool key ctrl+f; sleep 1
xdotool type --delay 50 archive; xdotool key Return; sleep 1
xdotool key F3; sleep 1
import -window "$(xdotool search --onlyvisible --name -- '- readme.txt' | head -1)" "$out/view-1-text.png"
xdotool key ctrl+End; xdotool type --delay 30 "Edited in the built-in viewer."
xdotool key Escape; sleep 1
import -window root "$work/q.png"; convert "$work/q.png" -crop 606x410+199+140 +repage "$out/view-2-update.png"
xdotool key Return; sleep 2
# The JPEG and the animated GIF.
xdotool mousemove 320 316 click --repeat 2 --delay 80 1; sleep 2
import -window "$(xdotool search --onlyvisible --name photo.jpg | head -1)" "$out/view-3-jpeg.png"
xdotool key space; sleep 1
xdotool mousemove 320 334 click --repeat 2 --delay 80 1; sleep 1.6
import -window "$(xdotool search --onlyvisible --name anim.gif | head -1)" "$out/view-4-gif.png"
xdotool key Escape; sleep 1
kill $app; wait $app 2>/dev/null || true

# Install from an archive holding a setup script.
"$work/bin/tovrik" "$work/pkg.zip" >/dev/null 2>&1 &
app=$!
sleep 3
xdotool mousemove 358 203 click 1; sleep 1
xdotool mousemove 384 426 click 1; sleep 1.5
sleep 1; xdotool mousemove 304 387 click 1; sleep 0.5
import -window root "$work/i.png"; convert "$work/i.png" -crop 428x188+292+250 +repage "$out/view-5-install.png"
xdotool mousemove 336 414 click 1; sleep 1.5
import -window root "$work/j.png"; convert "$work/j.png" -crop 440x260+292+195 +repage "$out/view-6-install-question.png"
xdotool mousemove 513 321 click 1; sleep 1.5
xdotool key Return; sleep 1
cat "$work/installed"

# The text viewer with a Windows-1252 and a UTF-16 member, opened through View.
QT_QPA_PLATFORM=offscreen "$build/bin/viewer_screenshots" "$out"
