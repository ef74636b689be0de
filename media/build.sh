#!/usr/bin/env bash
# build.sh TOOLS WORK OUTPUT: makes the demo media set from the recipes in this folder into the
# container OUTPUT, with WORK for the intermediate files. Deterministic: the same sources and tools
# give the same bytes.
set -euo pipefail
tools=$(cd "$1" && pwd)
work=$2
output=$3
here=$(cd "$(dirname "$0")" && pwd)
fontDir=/usr/share/fonts/truetype/dejavu
export LC_ALL=C

for tool in ffmpeg sox convert; do
    command -v $tool >/dev/null || { echo "media: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -f $fontDir/DejaVuSans.ttf ] || { echo "media: fonts-dejavu-core is missing" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"/{pictures,sounds,movies,drawn}
cd "$work"

source "$here/movies.sh"
source "$here/pictures.sh"

# A still sheen over every movie: diagonal bands (which turn the other way in a mirrored tile) and
# hues that drift across the picture, so that no tile looks like another, or like itself mirrored,
# even where the movie is flat. It is drawn once as offsets from grey and added to every frame.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=black:s=320x240:r=25,format=yuv420p \
    -frames:v 1 -vf "geq=lum='clip(128+10*sin(2*PI*(X+2*Y)/52+(X*X+Y*Y)/5000),0,255)':\
cb='128+28*(X/W-0.5)':cr='128+28*(Y/H-0.5)'" -flags +bitexact -f yuv4mpegpipe movies/sheen.y4m
sheen="movie=movies/sheen.y4m[sheen];[plain][sheen]blend=all_mode=grainmerge,\
lutyuv=y='clip(val,16,235)':u='clip(val,16,240)':v='clip(val,16,240)'"

# Movies take longest: they run in the background while the pictures are drawn.
BuildMovie() {
    local n=$1 duration title graph loop music audio frames
    MovieRecipe "$n"
    local wav=movies/music$n.wav out=movies/movie$n.mpg
    "$tools/media-tool" music $wav $duration $music
    local full
    case $loop in
    periodic | spectrum) full="$graph;[v]null[plain]" ;;
    crossfade)
        full="$graph;[v]split[a][b];[a]trim=start=1:end=$((duration + 1)),setpts=PTS-STARTPTS[body];\
[b]trim=end=1,setpts=PTS-STARTPTS[head];[body][head]xfade=transition=fade:duration=1:offset=$((duration - 1))[plain]"
        ;;
    esac
    full="$full;$sheen[out]"
    local codec=(-c:a mp2 -b:a 128k)
    [ "$audio" = mp3 ] && codec=(-c:a libmp3lame -b:a 128k)
    # Encode INPUT...: the music is input 0; computed frames come in as input 1.
    Encode() {
        ffmpeg -hide_banner -loglevel error -y -i $wav "$@" -filter_complex "$full" -map '[out]' -map 0:a \
            -t $duration -c:v mpeg1video -threads 1 -b:v 480k -maxrate 1200k -bufsize 640k -g 12 -bf 2 \
            -pix_fmt yuv420p "${codec[@]}" -ar 44100 -ac 2 -flags +bitexact -fflags +bitexact -f mpeg $out
    }
    if [ -n "$frames" ]; then
        "$tools/media-tool" frames $frames $duration | Encode -f rawvideo -pix_fmt rgb24 -s 320x240 -r 25 -i pipe:0
    else
        Encode </dev/null
    fi
    # The thumbnail is a frame a third of the way in.
    ffmpeg -nostdin -hide_banner -loglevel error -y -ss $((duration / 3)) -i $out -frames:v 1 \
        -flags +bitexact movies/frame$n.ppm
    echo "$title" >movies/title$n.txt
}

pids=()
for n in 0 1 2 3 4 5 6 7 8 9; do
    BuildMovie $n >"movies/log$n.txt" 2>&1 &
    pids+=($!)
done

DrawPictures
MakeSounds
"$tools/media-tool" palette pictures/palette.rcx
"$tools/media-tool" font $fontDir/DejaVuSans.ttf 15 pictures/font.rax pictures/font.font "DejaVu Sans"
printf 'Tessra' >pictures/title.txt

failed=0
for n in 0 1 2 3 4 5 6 7 8 9; do
    if ! wait ${pids[$n]}; then
        echo "media: movie $n failed:" >&2
        cat "movies/log$n.txt" >&2
        failed=1
    fi
done
[ $failed -eq 0 ] || exit 1
DrawThumbnails

WriteManifest >manifest.txt
mkdir -p "$(dirname "$output")"
"$tools/msfpack" manifest.txt "$output"
# The movies' music is inside the movies now; the references stay for the media set's check.
rm -f movies/music*.wav movies/frame*.ppm
