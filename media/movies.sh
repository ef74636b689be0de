# The ten movies: a picture recipe (an ffmpeg filter graph) and a music recipe each. Sourced by
# build.sh, which calls MovieRecipe N and expects: duration, title, graph (a filter graph whose output
# [v] runs `duration` seconds; input 0 is the music, input 1 the frames `media-tool frames` computes
# when `frames` names a computed movie), loop (periodic: the graph is a loop by itself, as computed
# movies are; crossfade: build.sh fades the last second into the first), music (media-tool music
# arguments after SECONDS: bars, key, minor, arpeggio, brightness, seed; every movie has a key and
# a tempo of its own) and audio (the audio codec).
MovieRecipe() {
    local font=$fontDir/DejaVuSans-Bold.ttf
    audio=mp2
    loop=periodic
    frames=
    case $1 in
    0)
        title=Plasma duration=24 frames=plasma music="12 9 1 0 0.6 11"
        graph="[1:v]format=yuv420p[v]"
        ;;
    1)
        title=Life duration=28 loop=crossfade music="16 7 0 1 0.5 12"
        graph="life=s=40x30:r=4:mold=24:ratio=0.33:seed=20261:life_color=#ffd34a:death_color=#1e2c5a:\
mold_color=#5a3c9a,scale=320:240:flags=neighbor,framerate=fps=25,format=yuv420p[v]"
        ;;
    2)
        title=Carpet duration=20 loop=crossfade music="12 4 0 2 0.7 13"
        # Drawn at half size and softened, so that the finest holes read as texture, not noise.
        graph="sierpinski=s=160x120:r=25:type=carpet:jump=1:seed=77,scale=320:240:flags=bicubic,gblur=sigma=1.2,\
lutrgb=r='val*0.25+30':g='val*0.65+40':b='val*0.55+70',format=yuv420p[v]"
        ;;
    3)
        title=Aurora duration=32 loop=crossfade music="12 2 1 3 0.3 14"
        graph="gradients=s=320x240:r=25:speed=0.012:nb_colors=5:seed=4242:\
c0=0x102a6a:c1=0x19b38c:c2=0x8a3fd1:c3=0xf2c14e:c4=0x1a1a40,format=yuv420p[v]"
        ;;
    4)
        title=Clock duration=24 frames=clock music="16 0 0 0 0.8 15"
        local text="fontfile=$font:fontsize=22:fontcolor=0x283c50"
        graph="[1:v]drawtext=$text:text=12:x=160-tw/2:y=28,drawtext=$text:text=3:x=252-tw/2:y=120-th/2,\
drawtext=$text:text=6:x=160-tw/2:y=212-th,drawtext=$text:text=9:x=68-tw/2:y=120-th/2,format=yuv420p[v]"
        ;;
    5)
        # The music's own spectrum: drawn over two passes of the loop, of which the second is kept, so
        # that the picture at the end is the picture at the start.
        title=Spectrum duration=24 audio=mp3 loop=spectrum music="8 5 1 1 0.9 16"
        graph="[0:a]aloop=loop=1:size=1058400,showspectrum=s=320x240:slide=scroll:color=plasma:scale=log:\
fscale=log:saturation=1.5,fps=25,trim=start=24:end=48,setpts=PTS-STARTPTS,format=yuv420p[v]"
        ;;
    6)
        title=Lava duration=30 frames=lava music="12 10 1 2 0.4 17"
        graph="[1:v]format=yuv420p[v]"
        ;;
    7)
        title=Automaton duration=22 loop=crossfade music="8 11 1 3 0.6 18"
        # Rule 90 from three cells draws nested triangles; a width that is not a power of two keeps
        # them from cancelling out. The colour runs across the picture so that each tile has its own.
        graph="cellauto=s=53x40:r=4:rule=90:pattern='O                  O           O':scroll=1:start_full=1,\
scale=320:240:flags=neighbor,framerate=fps=25,format=gbrp,\
geq=r='p(X,Y)*(0.35+0.6*X/W)+30':g='p(X,Y)*(0.25+0.3*Y/H)+25':b='p(X,Y)*(0.9-0.6*X/W)+45',format=yuv420p[v]"
        ;;
    8)
        title=Kaleidoscope duration=26 frames=kaleidoscope music="12 3 0 1 0.7 19"
        graph="[1:v]format=yuv420p[v]"
        ;;
    9)
        title=Sunset duration=36 frames=sunset music="16 8 0 2 0.5 20"
        graph="[1:v]format=yuv420p[v]"
        ;;
    *) return 1 ;;
    esac
}
