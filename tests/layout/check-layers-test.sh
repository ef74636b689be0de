#!/usr/bin/env bash
# Runs check-layers.sh on a small tree: it must pass the includes that point down and report each
# one that points up or sideways, with its file and line.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
add() {
    mkdir -p "$tree/$(dirname "$1")"
    printf '%s\n' "${@:2}" >"$tree/$1"
}

add platform/Window.h '#include <SDL2/SDL.h>'
add framework/Task.cpp '#include "framework/Task.h"' '#include "platform/Clock.h"'
add stage/View.cpp '#include "graphics/Surface.h"' '#include "sound/SoundMixer.h"'
add tests/stage/ViewTest.cpp '#include "game/Board.h"' '#include "platform/sdl/SdlDesktop.h"'
add game/main/Main.cpp '#include "platform/sdl/SdlDesktop.h"'
bash "$check" "$tree" || { echo "a tree whose includes all point down was refused"; exit 1; }

add framework/Stream.cpp '#include "framework/Stream.h"' '  #include "stage/View.h"'
add graphics/Palette.cpp '#include "sound/Sample.h"'
add movie/Player.cpp '#include "scene/Picture.h"'
add stage/Font.cpp '#include "writers/FontWriter.h"'
add game/Board.cpp '#include "platform/sdl/SdlBackend.h"'
add imagefiles/Gif.h '#include "tests/support/TempFolder.h"'
set +e
out=$(bash "$check" "$tree")
code=$?
set -e
[ $code -ne 0 ] || { echo "upward includes were let through"; exit 1; }
for expected in 'framework/Stream.cpp:2:' 'graphics/Palette.cpp:1:' 'movie/Player.cpp:1:' 'stage/Font.cpp:1:' \
    'game/Board.cpp:1:' 'imagefiles/Gif.h:1:'; do
    grep -qF "$expected" <<<"$out" || { echo "not reported: $expected"; echo "$out"; exit 1; }
done
[ "$(wc -l <<<"$out")" -eq 6 ] || { echo "reported more than the six faults:"; echo "$out"; exit 1; }
echo "check-layers passes the downward includes and reports each upward one"
