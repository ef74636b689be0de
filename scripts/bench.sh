#!/usr/bin/env bash
# bench.sh [--runs N] [--no-in-process] [--build DIR]: times the decode tools as a user runs them,
# whole processes against the reference tools on the same files, runs alternating, and prints the
# medians' ratios (ours over theirs: below 1 is faster) beside the in-process benchmark figures.
# The time is the processor time (user + system) of each process, which a loaded machine disturbs
# less than the wall clock; the wall-clock ratio is printed beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=7
inProcess=1
build=$root/build/release
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --no-in-process) inProcess=0; shift ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: bench.sh [--runs N] [--no-in-process] [--build DIR]" >&2; exit 2 ;;
    esac
done
for tool in ffmpeg lame twolame sox mpg123 python3; do
    command -v $tool >/dev/null || { echo "bench.sh: $tool is needed" >&2; exit 1; }
done

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets="mpeg-decode"
[ $inProcess = 1 ] && targets="$targets bench_video bench_audio"
cmake --build "$build" -j 6 --target $targets >/dev/null
decode=$build/tools/mpeg-decode

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs, made as the benchmark programs make theirs.
# The pictures are long enough (100 s and 40 s) that start-up weighs little beside decoding.
video() { # name size rate frames
    ffmpeg -v error -f lavfi -i testsrc2=size=$2:rate=25 -frames:v $4 -c:v mpeg1video -b:v $3 -bf 2 \
        -g 12 -f mpeg1video -y "$work/$1.m1v"
}
video sif 352x240 1150k 2500
video vga 640x480 4000k 1000
sox -n -r 44100 -c 2 "$work/music.wav" synth 120 pinknoise tremolo 0.7 60 gain -8
lame -t --quiet -m j -b 128 "$work/music.wav" "$work/music.mp3"
twolame --quiet -m s -b 192 "$work/music.wav" "$work/music.mp2"
rm "$work/music.wav"

# One run of a command, its output to /dev/null; appends "cpu wall" seconds to FILE. The child's
# resource use comes from wait4, to the microsecond.
timed() { # FILE command...
    local file=$1
    shift
    python3 -c '
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    out = os.open("/dev/null", os.O_WRONLY)
    err = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    os.dup2(out, 1)
    os.dup2(err, 2)
    os.execvp(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
if status != 0:
    sys.exit(1)
print("%.6f %.6f" % (usage.ru_utime + usage.ru_stime, wall))
' "$work/err" "$@" >>"$file" || {
        echo "bench.sh: failed: $*" >&2
        cat "$work/err" >&2
        exit 1
    }
}

median() { # FILE COLUMN
    sort -g -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

names=()
targets=()
measure() { # name target "our command" "reference command"
    local i=${#names[@]}
    names[$i]=$1
    targets[$i]=$2
    : >"$work/ours$i"
    : >"$work/ref$i"
    for ((r = 0; r < runs; ++r)); do
        # Alternating, and each pair starting with the other tool, so drift hits both alike.
        if ((r % 2 == 0)); then
            timed "$work/ours$i" $3
            timed "$work/ref$i" $4
        else
            timed "$work/ref$i" $4
            timed "$work/ours$i" $3
        fi
    done
}

measure "SIF 352x240 MPEG-1 1.15 Mbit/s, null" 0.80 \
    "$decode --format null $work/sif.m1v /dev/null" \
    "ffmpeg -v error -threads 1 -i $work/sif.m1v -f null -"
measure "640x480 MPEG-1 4 Mbit/s, null" 0.90 \
    "$decode --format null $work/vga.m1v /dev/null" \
    "ffmpeg -v error -threads 1 -i $work/vga.m1v -f null -"
measure "SIF to RGB555" 0.90 \
    "$decode --format rgb555 $work/sif.m1v -" \
    "ffmpeg -v error -threads 1 -filter_threads 1 -i $work/sif.m1v -pix_fmt rgb555le -f null -"
measure "120 s MP3 128 kbit/s joint stereo, f32" 1.00 \
    "$decode --audio f32 $work/music.mp3 -" \
    "mpg123 -q -e f32 -s $work/music.mp3"
measure "120 s MP2 192 kbit/s stereo, f32" 1.00 \
    "$decode --audio f32 $work/music.mp2 -" \
    "mpg123 -q -e f32 -s $work/music.mp2"

# The in-process figures: our decode over the reference's, both inside one benchmark program.
inproc=()
for ((i = 0; i < ${#names[@]}; ++i)); do inproc[$i]="-"; done
if [ $inProcess = 1 ]; then
    (cd "$work" && "$build/bench/bench_video" --benchmark_filter='sif_yuv|vga_yuv|sif_rgb555' \
        --benchmark_format=json >video.json 2>/dev/null) || true
    "$build/bench/bench_audio" --benchmark_format=json >"$work/audio.json" 2>/dev/null || true
    mapfile -t figures < <(python3 - "$work/video.json" "$work/audio.json" <<'EOF'
import json, sys
def load(path):
    try:
        return {b["name"]: b for b in json.load(open(path))["benchmarks"]}
    except Exception:
        return {}
video, audio = load(sys.argv[1]), load(sys.argv[2])
def ratio(table, name, key, invert=False):
    for n, b in table.items():
        if name in n and key in b and b[key]:
            return "%.2f" % (1 / b[key] if invert else b[key])
    return "-"
print(ratio(video, "sif_yuv", "ratio_vs_ffmpeg"))
print(ratio(video, "vga_yuv", "ratio_vs_ffmpeg"))
print(ratio(video, "sif_rgb555", "ratio_vs_ffmpeg"))
print(ratio(audio, "LayerIII", "vs_mpg123", True))
print(ratio(audio, "LayerII_", "vs_mpg123", True))
EOF
    )
    for ((i = 0; i < ${#names[@]}; ++i)); do inproc[$i]=${figures[$i]:--}; done
fi

echo
echo "Whole processes, $runs alternating runs each: medians of processor time (user + system), and the"
echo "median of the ratios of the runs side by side."
printf '| %-40s | %8s | %8s | %6s | %6s | %10s | %10s |\n' case "ours ms" "ref ms" ratio target "wall ratio" "in-process"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' ------------------------------------------ ---------- ---------- \
    -------- -------- ------------ ------------
status=0
for ((i = 0; i < ${#names[@]}; ++i)); do
    o=$(median "$work/ours$i" 1)
    r=$(median "$work/ref$i" 1)
    # The ratio is the median of each run's ratio to the reference run beside it, which drift in the
    # machine's load touches least.
    paste -d' ' "$work/ours$i" "$work/ref$i" | awk '{ print ($3 > 0 ? $1 / $3 : 0), ($4 > 0 ? $2 / $4 : 0) }' \
        >"$work/pairs$i"
    pr=$(median "$work/pairs$i" 1)
    pw=$(median "$work/pairs$i" 2)
    line=$(awk -v o="$o" -v r="$r" -v pr="$pr" -v pw="$pw" -v t="${targets[$i]}" 'BEGIN {
        ratio = pr
        wall = pw
        printf "%8.0f | %8.0f | %6.2f | %6.2f | %10.2f", o * 1000, r * 1000, ratio, t, wall
        exit (ratio <= t) ? 0 : 1 }') || status=1
    printf '| %-40s | %s | %10s |\n' "${names[$i]}" "$line" "${inproc[$i]}"
done
echo
[ $status = 0 ] && echo "Every ratio is at or below its target." || echo "Some ratio is above its target."
