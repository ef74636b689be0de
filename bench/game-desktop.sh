#!/usr/bin/env bash
# The game in a real window under Xvfb: the time from start until its window is up, the whole
# process's CPU use over ten seconds of the board screen with the movie playing (at 4x3 and 5x5),
# and its peak memory. Run from the repository after a Release build (the media set included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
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

cd "$build"
start=$(date +%s%N)
TESSRA_PROFILE_DIR=$work TESSRA_INSTANCE_DIR=$work SDL_AUDIODRIVER=dummy "$build/bin/tessra" --sdl &
game=$!
window=""
while [ -z "$window" ]; do
    window=$(xdotool search --name '^Tessra$' 2>/dev/null | head -1 || true)
    [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 10000 ] && { echo "no window" >&2; exit 1; }
done
echo "start_to_window_ms $(( ($(date +%s%N) - start) / 1000000 ))"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep "${3:-0.5}"; }
click 100 421 0.2
xdotool type --delay 30 "Bench"
click 480 425 1
click 70 180 2
xdotool mousemove $((X + 620)) $((Y + 5))

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$game/stat"; }
measure() {
    local before after
    before=$(cpu)
    sleep 10
    after=$(cpu)
    echo "$1 $(( (after - before) * 1000 / ticks / 100 ))"
}
measure board_4x3_cpu_percent_of_one_core
click 95 350 1 # 5x5
measure board_5x5_cpu_percent_of_one_core
echo "peak_rss_mb $(( $(awk '/VmHWM/ {print $2}' "/proc/$game/status") / 1024 ))"
