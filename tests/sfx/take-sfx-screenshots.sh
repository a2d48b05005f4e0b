#!/bin/sh
# A new user's walk through self-extracting archives under Xvfb, into
# docs/screenshots/sfx-*.png: make one from the File menu (dialog filled in),
# run it in a terminal (xterm) as the person who got it, convert it back.
# There is no window manager: menus, fields and buttons are clicked at their
# places in a 760 x 480 main window at the top left.
# Needs Xvfb, xdotool, imagemagick and xterm.
# Usage: tests/sfx/take-sfx-screenshots.sh <build folder>
set -e
build=$(cd "$1" && pwd)
out=$(cd "$(dirname "$0")/../.." && pwd)/docs/screenshots
work=/tmp/sfx-shots
export DISPLAY=:91
rm -rf "$work" && mkdir -p "$work/demo/docs" "$work/home" "$work/xdg"
printf 'Demo tools 1.0\n\nRun ./bin/hello to say hello.\n' > "$work/demo/README.txt"
printf '#!/bin/sh\necho hello\n' > "$work/demo/hello.sh" && chmod +x "$work/demo/hello.sh"
head -c 200000 /dev/urandom > "$work/demo/docs/manual.pdf"
printf 'Grüße\n' > "$work/demo/docs/grüße.txt"
(cd "$work/demo" && zip -q -r ../demo.zip .)

Xvfb :91 -screen 0 1100x720x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
shot() { import -window root "$out/$1"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.5}"; }

XDG_DATA_HOME=$work/xdg "$build/bin/tovrik" "$work/demo.zip" &
app=$!
sleep 3
win=$(xdotool search --sync --onlyvisible --pid $app | head -1)
xdotool windowmove "$win" 0 0 windowsize "$win" 760 480
sleep 1
click 20 8 1; shot sfx-0-menu.png             # File menu
click 100 321 2                                # Make Self Extracting file
click 335 366                                  # Allow User to modify the file list
click 548 464; xdotool key ctrl+a; xdotool type --delay 30 "Demo tools 1.0"
click 486 241 1                                # page 2
click 548 428; xdotool key ctrl+a; xdotool type --delay 30 "~/demo-tools"
click 548 476; xdotool type --delay 30 "cat|><README.txt"
sleep 0.5; shot sfx-1b-dialog-page2.png
click 373 241 1; shot sfx-1-dialog.png         # page 1
click 652 557 3; shot sfx-3-built.png          # Ok
click 641 332 1                                # the message's OK

# In a terminal, as the person who got the file: Enter for every question.
xterm -geometry 90x28+300+140 -fa Monospace -fs 10 \
  -e sh -c "cd $work && HOME=$work/home PS1='\$ ' exec bash --norc" &
term=$!
sleep 2
xdotool mousemove 700 400
xdotool type --delay 40 "./demo.exe"; xdotool key Return; sleep 1
for q in folder overwrite files; do xdotool key Return; sleep 0.5; done
sleep 1; shot sfx-2-terminal.png
kill $term

# Back to ZIP from the same menu item, without questions.
click 20 8 1; shot sfx-4-menu-back.png
click 100 321 2; shot sfx-5-back.png
kill $app
