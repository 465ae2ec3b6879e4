#!/usr/bin/env bash
# Takes the README's screenshot of the demo: starts an Xvfb of its own, runs the game in game/
# with a save folder of its own, starts the story with a click on はじめから, reads on to the
# second message and writes the game window's picture to docs/demo.png.
#   tools/demo_screenshot.sh [program]   (default: build/release/Tessaloom)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$here/build/release/Tessaloom}")"
work="$(mktemp -d)"
mkdir -m 700 "$work/run"
# Xvfb picks a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
game=""
trap '[ -n "$game" ] && kill "$game" 2> /dev/null; kill "$xvfb"; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -1 "$work/display")"
(cd "$here/game" && SDL_AUDIODRIVER=dummy Q2_MESSAGE_BOXES=stderr XDG_RUNTIME_DIR="$work/run" \
  XDG_DATA_HOME="$work" HOME="$work" exec "$program") &
game=$!
window=""
for _ in $(seq 50); do
  window="$(xdotool search --name '^Tessaloom$' 2> /dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "demo_screenshot: no game window" >&2; exit 1; }
# Clicks at (x, y) of the game's picture, the window focused first (Xvfb has no window manager).
click() {
  xdotool windowfocus "$window"
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
sleep 5
click 200 323
sleep 7
click 400 150
sleep 4
import -window "$window" "$here/docs/demo.png"
echo "wrote docs/demo.png"
