#!/usr/bin/env bash
# check-layers.sh [ROOT]: prints every #include "X/..." in a library folder that points to a folder
# not below it, and fails when there is one. The layers, bottom to top:
#   platform < framework < graphics, sound < stage < movie, scene < imagefiles < game
# graphics and sound do not include each other, nor do movie and scene; writers stands just above
# graphics and sound and no library includes it; tests, tools, bench and fuzz stand above all. The
# desktop half of the platform (platform/sdl/) is included only by itself and by program entries
# (main/ folders), so that the libraries never pull the window system in.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A allowed=(
    [platform]="platform"
    [framework]="platform framework"
    [graphics]="platform framework graphics"
    [sound]="platform framework sound"
    [writers]="platform framework graphics sound writers"
    [stage]="platform framework graphics sound stage"
    [movie]="platform framework graphics sound stage movie"
    [scene]="platform framework graphics sound stage scene"
    [imagefiles]="platform framework graphics sound stage movie scene imagefiles"
    [game]="platform framework graphics sound stage movie scene imagefiles game"
)
# Folders an include can name; anything else ("SDL2/SDL.h" in quotes, say) is not ours.
known=" ${!allowed[*]} tests tools bench fuzz "

status=0
report() {
    echo "$1:$2: $3"
    status=1
}

for folder in "${!allowed[@]}"; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        text=${rest#*:}
        path=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
        target=${path%%/*}
        where=${file#"$root"/}
        [[ $known == *" $target "* ]] || continue
        if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
            report "$where" "$line" "$text"
        elif [[ $path == platform/sdl/* && $where != platform/sdl/* && $where != */main/* ]]; then
            report "$where" "$line" "$text"
        fi
    done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' \
        "$root/$folder" || true)
done

if [ $status -ne 0 ]; then
    echo "check-layers: the includes above point up or sideways" >&2
fi
exit $status
