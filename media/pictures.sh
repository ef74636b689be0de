# The pictures, sounds and the manifest. Sourced by build.sh, in its work folder.
# Every picture is drawn as an RGBA PNG in drawn/, flattened over the background where it will sit
# on the screen (so that soft edges and shadows blend as they will look), and then stored with the
# transparent parts as the key colour.

sans=$fontDir/DejaVuSans.ttf
bold=$fontDir/DejaVuSans-Bold.ttf
serif=$fontDir/DejaVuSerif-Bold.ttf

# Colours of the one style: deep indigo ground, warm gold accents, parchment panels.
gold='#f2c45a'
goldDark='#9a6a1c'
ink='#141a38'
parchment='#efe6cf'

Im() { convert -define png:exclude-chunks=date,time "$@"; }

# Flattens drawn/NAME.png over the background (or the screen picture BASE) at X,Y and stores
# pictures/NAME.pam: opaque where the drawing has any cover, transparent elsewhere.
Flatten() {
    local name=$1 x=$2 y=$3 base=${4:-drawn/background.png}
    local size
    size=$(identify -format '%wx%h' drawn/$name.png)
    Im $base -crop ${size}+$x+$y +repage drawn/$name.png -compose over -composite \
        \( drawn/$name.png -alpha extract -threshold 0 \) -alpha off -compose copy_opacity -composite \
        -depth 8 pam:pictures/$name.pam
}

# The same for a screen picture that covers the whole screen: opaque everywhere, so that nothing of
# an earlier screen can show through it.
FlattenScreen() {
    Im drawn/background.png drawn/$1.png -compose over -composite -alpha off -depth 8 pam:pictures/$1.pam
}

Rix() { "$tools/media-tool" rix pictures/$1.pam pictures/$1.rix; }

DrawBackground() {
    Im -size 640x480 gradient:'#2c3778'-'#090c22' \
        \( -size 80x60 xc: -seed 7 +noise Random -colorspace gray -blur 0x2 -resize 640x480\! -blur 0x12 \
           -level 35%,65% \) -compose softlight -composite \
        \( -size 640x480 radial-gradient:'#ffffff'-'#40406a' -level 0,140% \) -compose multiply -composite \
        \( -size 640x480 xc:none -fill none -stroke '#ffffff18' -strokewidth 1 \
           -draw "path 'M 0,360 C 160,300 320,420 640,330'" -draw "path 'M 0,120 C 200,60 420,180 640,90'" \
           -blur 0x1 \) -compose over -composite -depth 8 drawn/background.png
    Im drawn/background.png -quality 92 -sampling-factor 2x2 -strip pictures/background.jpg
}

# A framed panel: a soft shadow, a gold rim and a fill. Drawn onto drawn/NAME.png (made when missing).
Panel() {
    local name=$1 x0=$2 y0=$3 x1=$4 y1=$5 fill=$6
    [ -f drawn/$name.png ] || Im -size 640x480 xc:none drawn/$name.png
    Im drawn/$name.png \
        \( -size 640x480 xc:none -fill '#00000090' -draw "roundrectangle $((x0 + 4)),$((y0 + 6)) $((x1 + 4)),$((y1 + 6)) 14,14" -blur 0x5 \) \
        -compose over -composite \
        -fill "$fill" -stroke "$goldDark" -strokewidth 3 -draw "roundrectangle $x0,$y0 $x1,$y1 12,12" \
        -fill none -stroke "$gold" -strokewidth 1 -draw "roundrectangle $((x0 + 3)),$((y0 + 3)) $((x1 - 3)),$((y1 - 3)) 9,9" \
        drawn/$name.png
}

# Big text with a shadow and a gold gradient face.
Title() {
    local name=$1 text=$2 size=$3 cx=$4 cy=$5 font=${6:-$serif}
    local shadow=drawn/_shadow_$name.png face=drawn/_face_$name.png
    Im -size 640x480 xc:none -font "$font" -pointsize $size -fill '#000000a0' -gravity northwest \
        -annotate +10+10 "$text" -trim +repage $shadow
    local w h
    w=$(identify -format '%w' $shadow)
    h=$(identify -format '%h' $shadow)
    local x=$((cx - w / 2)) y=$((cy - h / 2))
    Im -size ${w}x${h} gradient:'#fff1c0'-"$gold" \( $shadow -alpha extract \) \
        -alpha off -compose copy_opacity -composite $face
    Im drawn/$name.png \( $shadow -blur 0x2 \) -geometry +$((x + 3))+$((y + 3)) -compose over -composite \
        \( $shadow -fill "$goldDark" -colorize 100 \) -geometry +$((x + 1))+$((y + 1)) -compose over -composite \
        $face -geometry +$x+$y -compose over -composite drawn/$name.png
}

Label() {
    local name=$1 text=$2 size=$3 x=$4 y=$5 color=$6 font=${7:-$bold}
    Im drawn/$name.png -font "$font" -pointsize $size -fill '#00000080' -annotate +$((x + 1))+$((y + 1)) "$text" \
        -fill "$color" -annotate +$x+$y "$text" drawn/$name.png
}

# One state of a push button: W x H, raised and lit from above; hover brighter with a gold rim,
# pressed darker and shifted down, disabled grey. The label is centred. Writes drawn/NAME.png.
ButtonFace() {
    local name=$1 w=$2 h=$3 state=$4 label=$5 size=$6 top=$7 bottom=$8 sub=${9:-}
    local face=drawn/_face_$name.png
    local rim='#0a0d20' text='#ffffff' shade='#00000090' dx=0 dy=0 shadow=3
    case $state in
    hover) top=$(Lighter "$top") bottom=$(Lighter "$bottom") rim="$gold" text='#fff6d8' ;;
    pressed) local t=$top; top=$(Darker "$bottom") bottom=$(Darker "$t") dx=1 dy=2 shadow=1 text='#e8e0c8' ;;
    disabled) top='#8a8c98' bottom='#5c5e6a' text='#c4c6cc' shade='#00000040' ;;
    esac
    local fw=$((w - 4)) fh=$((h - 5)) r=$(((h - 5) / 3))
    [ $r -gt 12 ] && r=12
    Im -size ${fw}x${fh} gradient:"$top"-"$bottom" \
        \( -size ${fw}x${fh} xc:black -fill white -draw "roundrectangle 0,0 $((fw - 1)),$((fh - 1)) $r,$r" \) \
        -alpha off -compose copy_opacity -composite \
        -fill none -stroke '#ffffff70' -strokewidth 1 -draw "roundrectangle 2,2 $((fw - 3)),$((fh - 3)) $((r - 2)),$((r - 2))" \
        -stroke "$rim" -strokewidth 2 -draw "roundrectangle 1,1 $((fw - 2)),$((fh - 2)) $r,$r" $face
    local textY=0
    [ -n "$sub" ] && textY=-8
    Im $face -gravity center -stroke none -font "$bold" -pointsize $size \
        -fill "$shade" -annotate +1+$((textY + 1)) "$label" -fill "$text" -annotate +0+$textY "$label" $face
    if [ -n "$sub" ]; then
        Im $face -gravity center -font "$sans" -pointsize 12 -fill "$text" -annotate +0+14 "$sub" \
            $face
    fi
    Im -size ${w}x${h} xc:none \
        \( -size ${fw}x${fh} xc:none -fill '#000000b0' -draw "roundrectangle 0,0 $((fw - 1)),$((fh - 1)) $r,$r" \) \
        -geometry +$((1 + shadow))+$((1 + shadow)) -compose over -composite \
        $face -geometry +$((1 + dx))+$((dy)) -compose over -composite drawn/$name.png
}

Lighter() { convert xc:"$1" -depth 8 -modulate 130,110 -format '#%[hex:u.p]' info: | cut -c1-7; }
Darker() { convert xc:"$1" -depth 8 -modulate 70 -format '#%[hex:u.p]' info: | cut -c1-7; }

# A push button's three entries at N: hover N, normal and disabled N+1, pressed N+2, placed at X,Y.
Button() {
    local n=$1 x=$2 y=$3 w=$4 h=$5 label=$6 size=$7 top=$8 bottom=$9 sub=${10:-}
    ButtonFace b$n $w $h hover "$label" $size $top $bottom "$sub"
    ButtonFace b$((n + 1)) $w $h normal "$label" $size $top $bottom "$sub"
    ButtonFace b$((n + 2)) $w $h pressed "$label" $size $top $bottom "$sub"
    for k in $n $((n + 1)) $((n + 2)); do
        Flatten b$k $x $y
    done
}

# The music toggle: a round button with a note; "on" glows gold.
ToggleFace() {
    local name=$1 state=$2 on=$3
    local face=drawn/_face_$name.png
    local top='#3c4676' bottom='#1a2046' note='#9aa0bc' rim='#0a0d20' dx=0 dy=0
    [ $on = 1 ] && top='#f6d47a' bottom='#b47a22' note='#2a1a00'
    case $state in
    hover) top=$(Lighter "$top") bottom=$(Lighter "$bottom") rim="$gold" ;;
    pressed) local t=$top; top=$(Darker "$bottom") bottom=$(Darker "$t") dx=1 dy=1 ;;
    esac
    Im -size 40x40 gradient:"$top"-"$bottom" \( -size 40x40 xc:black -fill white -draw "circle 19.5,19.5 19.5,1" \) \
        -alpha off -compose copy_opacity -composite \
        -fill none -stroke "$rim" -strokewidth 2 -draw "circle 19.5,19.5 19.5,1.5" \
        -font "$sans" -pointsize 26 -stroke none -fill "$note" -gravity center -annotate +0+1 '♫' $face
    Im -size 44x44 xc:none \( -size 40x40 xc:none -fill '#000000b0' -draw "circle 19.5,19.5 19.5,1" \) \
        -geometry +3+3 -compose over -composite $face -geometry +$((1 + dx))+$((dy)) -compose over -composite \
        drawn/$name.png
}

DrawButtons() {
    local blue1='#4a62c8' blue2='#1e2c78' red1='#d0584a' red2='#7a1e1e' green1='#4cae6a' green2='#1c5a34'
    local amber1='#e0a040' amber2='#8a4a10'
    local pids=()
    Button 2000 20 86 150 72 '4 x 3' 24 $blue1 $blue2 '12 pieces' & pids+=($!)
    Button 2010 20 195 150 72 '4 x 4' 24 $blue1 $blue2 '16 pieces' & pids+=($!)
    Button 2020 20 316 150 72 '5 x 5' 24 $blue1 $blue2 '25 pieces' & pids+=($!)
    Button 2030 238 409 164 52 'Peek' 22 $amber1 $amber2 & pids+=($!)
    Button 2040 456 409 164 52 'Play' 24 $green1 $green2 & pids+=($!)
    Button 2050 456 409 164 52 'Quit' 22 $red1 $red2 & pids+=($!)
    Button 2060 20 409 164 52 'Videos' 22 $blue1 $blue2 & pids+=($!)
    Button 2070 16 16 180 44 'Highscores' 20 $amber1 $amber2 & pids+=($!)
    Button 2080 12 16 140 44 'Back' 20 $blue1 $blue2 & pids+=($!)
    for pid in "${pids[@]}"; do
        wait $pid
    done
    for n in 2000 2001 2002 2010 2011 2012 2020 2021 2022 2030 2031 2032 2040 2041 2042 2050 2051 2052 \
        2070 2071 2072 2080 2081 2082; do
        Rix b$n
    done
    # The Videos button is kept as GIF: its transparent corners use the GIF's transparent index.
    for n in 2060 2061 2062; do
        Im -depth 8 pam:pictures/b$n.pam -channel A -threshold 50% +channel +dither -colors 255 pictures/b$n.gif
    done
}

# Intro: the title and the framed panels behind the help text and the name field.
DrawIntro() {
    # The help view is 600 wide from x 40, so its lines can run almost to the screen's edge.
    Panel intro 22 66 637 398 "$parchment"
    # A faint emblem of the game in the panel's corner, below where the help text ends.
    local emblem=()
    for ((i = 0; i < 4; ++i)); do
        for ((j = 0; j < 3; ++j)); do
            [ $i -eq 3 ] && [ $j -eq 2 ] && continue
            emblem+=(-draw "roundrectangle $((548 + 18 * i)),$((334 + 18 * j)) $((563 + 18 * i)),$((349 + 18 * j)) 3,3")
        done
    done
    Im drawn/intro.png -fill '#e2d5b2' -stroke '#d3c49c' "${emblem[@]}" drawn/intro.png
    Panel intro 30 404 300 444 "$ink"
    Title intro Tessra 58 320 35
    Label intro '◂ your name' 15 310 430 "$parchment" "$sans"
    FlattenScreen intro
    Rix intro
}

# Video choice: the panel behind the thumbnails (1002) and its frame in front of them (1003).
DrawChoice() {
    Panel choice 18 122 638 376 '#1a2150'
    Title choice 'Choose a video' 34 328 70
    Label choice 'Click a film to play it on the board' 14 200 420 "$parchment" "$sans"
    FlattenScreen choice
    Rix choice
    # The frame: corner ornaments and a rim, all clear of the thumbnails (x 28..628, y 133..363).
    Im -size 640x480 xc:none -fill "$gold" -stroke "$goldDark" -strokewidth 1 \
        -draw "polygon 18,122 30,122 18,134" -draw "polygon 638,122 626,122 638,134" \
        -draw "polygon 18,376 30,376 18,364" -draw "polygon 638,376 626,376 638,364" \
        -fill none -stroke "$gold" -strokewidth 1 -draw "line 60,127 596,127" -draw "line 60,371 596,371" \
        drawn/choiceframe.png
    Flatten choiceframe 0 0
    Rix choiceframe
}

# Board screen: a panel with the board frame (two Photoshop layers), the time plaques and the
# music plate.
DrawBoard() {
    cp drawn/background.png drawn/board.png
    Title board 'BEST TIME' 11 298 12 "$bold"
    Title board 'TIME' 11 533 12 "$bold"
    Panel board 226 20 370 58 "$parchment"
    Panel board 461 20 605 58 "$parchment"
    Im drawn/board.png -depth 8 pam:pictures/board-base.pam
    # The board's frame: a bevelled gold moulding around the 320 x 240 board at (250, 98).
    Im drawn/background.png -crop 340x260+240+88 +repage \
        \( -size 340x260 xc:none -fill '#00000090' -draw "rectangle 6,8 339,259" -blur 0x4 \) -compose over -composite \
        -fill "$goldDark" -draw "rectangle 0,0 333,253" -fill "$gold" -draw "rectangle 2,2 331,251" \
        -fill '#6a4a14' -draw "rectangle 6,6 327,247" -fill '#000000' -draw "rectangle 9,9 330,250" \
        -fill '#10142e' -draw "rectangle 10,10 329,249" -depth 8 pam:pictures/board-frame.pam
    "$tools/media-tool" psd pictures/board.psd pictures/board-base.pam pictures/board-frame.pam@240,88
    # 1033: the plate under the music toggle, with its label.
    Im -size 54x92 xc:none -fill '#00000070' -draw "roundrectangle 2,3 53,91 8,8" -blur 0x2 \
        -fill "$ink" -stroke "$goldDark" -strokewidth 2 -draw "roundrectangle 0,0 51,88 8,8" \
        -stroke none -font "$bold" -pointsize 11 -fill "$gold" -gravity south -annotate +0+8 'MUSIC' drawn/plate.png
    Flatten plate 584 312
    Rix plate
    # The music toggle sits on the plate, so its soft edge is blended over it.
    Im drawn/background.png drawn/plate.png -geometry +584+312 -compose over -composite drawn/plated.png
    local k=0
    for on in 0 1; do
        for state in hover normal pressed; do
            ToggleFace b$((2090 + k)) $state $on
            Flatten b$((2090 + k)) 589 316 drawn/plated.png
            Rix b$((2090 + k))
            k=$((k + 1))
        done
    done
}

DrawHighScores() {
    cp drawn/background.png drawn/scores.png
    Panel scores 30 96 612 442 '#141a3ce0'
    Title scores 'Highscores' 40 400 46
    Im drawn/scores.png -alpha off -type TrueColor BMP3:pictures/scores.bmp
}

DrawGoodbye() {
    cp drawn/background.png drawn/goodbye.png
    Panel goodbye 90 120 550 360 '#141a3ce0'
    Title goodbye Tessra 64 320 200
    Title goodbye 'Thank you for playing!' 26 320 280 "$bold"
    Label goodbye 'Click anywhere to close' 14 236 336 "$parchment" "$sans"
    # Stored top row first: ImageMagick writes its default bottom-left Targa rows in the wrong order.
    Im drawn/goodbye.png -alpha off -type TrueColor -orient TopLeft -compress None pictures/goodbye.tga
}

# The grid lines of a 320 x 240 board cut COLS x ROWS, and the cover of the hole.
DrawGrid() {
    local name=$1 cols=$2 rows=$3
    local cw=$(((320 + cols - 1) / cols)) ch=$(((240 + rows - 1) / rows))
    local draw=()
    for ((c = 1; c < cols; ++c)); do
        local x=$((c * 320 / cols))
        draw+=(-fill '#00000080' -draw "rectangle $x,0 $x,239" -fill '#f4e6b8' -draw "rectangle $((x - 1)),0 $((x - 1)),239")
    done
    for ((r = 1; r < rows; ++r)); do
        local y=$((r * 240 / rows))
        draw+=(-fill '#00000080' -draw "rectangle 0,$y 319,$y" -fill '#f4e6b8' -draw "rectangle 0,$((y - 1)) 319,$((y - 1))")
    done
    Im -size 320x240 xc:none +antialias "${draw[@]}" -background '#000000' -alpha remove -alpha off \
        \( -size 320x240 xc:none +antialias "${draw[@]}" -alpha extract -threshold 0 \) \
        -compose copy_opacity -composite -depth 8 pam:pictures/$name.pam
    Rix $name
    Im -size ${cw}x${ch} gradient:'#3e4a86'-'#232b5c' -fill none +antialias \
        -stroke '#6c7ab8' -draw "line 0,0 $((cw - 1)),0" -draw "line 0,0 0,$((ch - 1))" \
        -stroke '#12183a' -draw "line 0,$((ch - 1)) $((cw - 1)),$((ch - 1))" -draw "line $((cw - 1)),0 $((cw - 1)),$((ch - 1))" \
        -antialias -stroke none -fill '#ffffff18' -font "$serif" -pointsize $((ch / 2)) -gravity center -annotate +0+0 T \
        -depth 8 pam:pictures/${name}cover.pam
    Rix ${name}cover
}

# What the entries stored in other formats should decode to, for the media set's check.
WriteReferences() {
    mkdir -p reference
    Im drawn/background.png -alpha off -depth 8 pam:reference/7000.pam
    Im drawn/scores.png -alpha off -depth 8 pam:reference/1001.pam
    Im drawn/goodbye.png -alpha off -depth 8 pam:reference/1005.pam
    Im pam:pictures/board-base.pam pam:pictures/board-frame.pam -geometry +240+88 -composite -alpha off -depth 8 \
        pam:reference/1000.pam
    for n in 2060 2061 2062; do
        Im pam:pictures/b$n.pam -background black -alpha remove -alpha off -depth 8 pam:reference/$n.pam
    done
}

DrawPictures() {
    DrawBackground
    DrawButtons &
    local buttons=$!
    DrawIntro &
    local intro=$!
    DrawChoice
    DrawBoard
    DrawHighScores
    DrawGoodbye
    DrawGrid grid43 4 3
    DrawGrid grid44 4 4
    DrawGrid grid55 5 5
    wait $buttons
    wait $intro
    WriteReferences
}

# The thumbnails: a frame of each movie, scaled, with a thin frame and the film's title. 96 pixels
# wide, so that the fifth column (at x 532) ends inside the screen.
DrawThumbnails() {
    for n in 0 1 2 3 4 5 6 7 8 9; do
        Im -size 96x96 xc:"$ink" -fill none -stroke "$goldDark" -draw "rectangle 0,0 95,95" \
            -stroke "$gold" -draw "rectangle 1,1 94,71" \
            \( movies/frame$n.ppm -resize 92x69\! \) -geometry +2+2 -compose over -composite \
            -stroke none -font "$bold" -pointsize 11 -fill "$parchment" -gravity south -annotate +0+5 "$(cat movies/title$n.txt)" \
            -depth 8 pam:pictures/thumb$n.pam
        Rix thumb$n
    done
}

MakeSounds() {
    # Slide: a soft falling blip. Mirror: a rising two-tone chirp. The output runs at 22050 Hz 8-bit.
    sox -R -n -r 22050 -b 8 -c 1 sounds/slide.wav synth 0.11 sine 880-330 fade q 0.005 0.11 0.07 vol 0.5
    sox -R -n -r 22050 -b 8 -c 1 sounds/mirror.wav synth 0.16 triangle 520-1040 synth 0.16 sine amod 30 \
        fade q 0.01 0.16 0.08 vol 0.6
    "$tools/media-tool" music sounds/music.wav 16 8 7 0 2 0.3 21
    sox -R sounds/music.wav -r 22050 -b 8 -c 1 sounds/music8.wav vol 1.0
}

WriteManifest() {
    cat <<MANIFEST
# The demo media set, as built by media/build.sh.
100 RCX pictures/palette.rcx
7000 JPEG pictures/background.jpg
7100 TEXT pictures/title.txt
1004 RIX pictures/intro.rix
1002 RIX pictures/choice.rix
1003 RIX pictures/choiceframe.rix
1000 8BIM pictures/board.psd
1033 RIX pictures/plate.rix
1001 .BMP pictures/scores.bmp
1005 TPIC pictures/goodbye.tga
1010 RIX pictures/grid43.rix
1012 RIX pictures/grid43cover.rix
1020 RIX pictures/grid44.rix
1022 RIX pictures/grid44cover.rix
1030 RIX pictures/grid55.rix
1032 RIX pictures/grid55cover.rix
3000 RAX pictures/font.rax
3000 FONT pictures/font.font
1040 WAVE sounds/slide.wav
1042 WAVE sounds/mirror.wav
1043 WAVE sounds/music8.wav
MANIFEST
    for n in 2000 2001 2002 2010 2011 2012 2020 2021 2022 2030 2031 2032 2040 2041 2042 2050 2051 2052 \
        2070 2071 2072 2080 2081 2082 2090 2091 2092 2093 2094 2095; do
        echo "$n RIX pictures/b$n.rix"
    done
    for n in 2060 2061 2062; do
        echo "$n GIFf pictures/b$n.gif"
    done
    for n in 0 1 2 3 4 5 6 7 8 9; do
        echo "$((6000 + n)) RIX pictures/thumb$n.rix"
        echo "$((5000 + n)) MPG movies/movie$n.mpg"
    done
}
