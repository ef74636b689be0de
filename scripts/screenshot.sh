#!/usr/bin/env bash
# Remakes docs/board.png: starts the game under Xvfb with the SDL backend, types a name, clicks Play
# and the first video, waits for the board and takes the window's picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/board.png}
bin=$root/build/release/bin/tessra
[ -x "$bin" ] || bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release

work=$(mktemp -d)
# The game goes first: an X server that vanishes while the game closes its window can leave it waiting.
stop() {
    kill "${game:-}" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "${game:-}" 2>/dev/null || break; sleep 0.1; done
    kill -9 "${game:-}" 2>/dev/null || true
    kill "${xvfb:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A settings folder of its own, so that no high score of the player's is touched.
cd "$root/build/release" # where the media set is built
TESSRA_PROFILE_DIR=$work TESSRA_INSTANCE_DIR=$work SDL_AUDIODRIVER=dummy "$bin" --sdl &
game=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Tessra$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the game window did not appear" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.2; xdotool click 1; sleep "${3:-0.5}"; }
xdotool mousemove $((X + 100)) $((Y + 420)) type --delay 60 "Player"
click 480 425 1     # Play
click 70 180 2      # the first video
xdotool mousemove $((X + 620)) $((Y + 20))
sleep 2
mkdir -p "$(dirname "$out")"
import -window root -crop "640x480+$X+$Y" +repage "$out"
echo "wrote $out"
