#!/usr/bin/env bash
# The ondrel6 command against ffmpeg's hqdn3d (-filter_threads 8) on one real 1080p clip,
# side by side, in three ways and beside an encoder:
#   file: ondrel6 in.y4m -o out.y4m                      hqdn3d writing a Y4M file
#   fpipe: ondrel6 in.y4m -o - | cat >/dev/null           hqdn3d into the same pipe
#   pipe: ffmpeg -i in.y4m -f yuv4mpegpipe - | ondrel6 - -o - | cat >/dev/null
#                                                        (hqdn3d in the middle instead)
#   x264: ondrel6 in.y4m -o - | x264 --preset medium --crf 20 --demuxer y4m -o out.264 -
#                                                        (hqdn3d, and no denoiser, in front)
# The programs run alternately, ROUNDS rounds each way. For each run it prints the frames
# per second and the processor time per frame (user and system of every process of the
# run, together), then the medians and the ratio ondrel6 / hqdn3d.
#
#   bench/command_vs_ffmpeg.sh [ONDREL6_BINARY] [-- EXTRA ONDREL6 OPTIONS]
#   CLIP=clip.y4m ROUNDS=5 WAYS="file pipe" bench/command_vs_ffmpeg.sh build/dev/cli/ondrel6 -- --jobs 4
#   BEFORE=/tmp/ondrel6-old bench/command_vs_ffmpeg.sh   # also an earlier build, in each round
#
# The clip: CLIP, a Y4M file of at least 400 frames of real video. Without CLIP the script
# makes one under /tmp from the phone clip of Debian's forensics-samples-files package
# (41 frames of 1920x1080, looped to 492 frames; apt-get install forensics-samples-files).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/dev/cli/ondrel6}
shift $(( $# > 0 ? 1 : 0 ))
[ "${1:-}" = "--" ] && shift
extra=("$@")
rounds=${ROUNDS:-3}
ways=${WAYS:-file fpipe pipe x264}
threads=${FILTER_THREADS:-8}
sample=/usr/share/forensics-samples/original-files/movie1/VID_20191220_170832.mp4

[ -x "$bin" ] || { echo "command_vs_ffmpeg: no ondrel6 binary at $bin (build it, or name it)" >&2; exit 1; }
for p in ffmpeg x264; do
    command -v $p >/dev/null || { echo "command_vs_ffmpeg: $p is not installed (scripts/setup.sh)" >&2; exit 1; }
done

clip=${CLIP:-/tmp/ondrel6-bench-phone-1080p-492.y4m}
if [ ! -s "$clip" ]; then
    [ -z "${CLIP:-}" ] && [ -f "$sample" ] || {
        echo "command_vs_ffmpeg: no clip: set CLIP to a Y4M file of real video, or apt-get install forensics-samples-files" >&2
        exit 1
    }
    echo "making $clip (492 frames of 1920x1080 from $sample)" >&2
    ffmpeg -v error -nostdin -y -stream_loop 11 -i "$sample" -an -vf scale=1920:1080,format=yuv420p -frames:v 492 \
        -f yuv4mpegpipe "$clip.tmp"
    mv "$clip.tmp" "$clip"
fi
frames=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$clip")

work=$(mktemp -d /tmp/ondrel6-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a shell command line; prints "FPS MS" (frames per second, processor milliseconds
# per frame of every process it ran).
measure() {
    local t
    /usr/bin/time -o "$work/time" -f "%e %U %S" bash -o pipefail -c "$1" >/dev/null || {
        echo "command_vs_ffmpeg: failed: $1" >&2
        exit 1
    }
    t=$(tail -1 "$work/time")
    rm -f "$work"/out.*
    awk -v f="$frames" -v t="$t" 'BEGIN { split(t, a, " "); printf "%.1f %.2f", f / a[1], 1000 * (a[2] + a[3]) / f }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

q() { printf '%q ' "$@"; }
o6="$(q "$bin") -q"
[ ${#extra[@]} -gt 0 ] && o6+=" $(q "${extra[@]}")"
ff="ffmpeg -v error -nostdin -y"
hq="-vf hqdn3d -filter_threads $threads"
in=$(q "$clip")
x264="x264 --quiet --no-progress --preset medium --crf 20 --demuxer y4m -o $work/out.264 -"

declare -A cmd
cmd[file_ondrel6]="$o6 $in -o $work/out.y4m"
if [ -n "${BEFORE:-}" ]; then
    [ -x "$BEFORE" ] || { echo "command_vs_ffmpeg: no ondrel6 binary at BEFORE=$BEFORE" >&2; exit 1; }
    b6="$(q "$BEFORE") -q"
    [ ${#extra[@]} -gt 0 ] && b6+=" $(q "${extra[@]}")"
    cmd[file_before]="$b6 $in -o $work/out.y4m"
    cmd[fpipe_before]="$b6 $in -o - | cat >/dev/null"
    cmd[pipe_before]="$ff -i $in -f yuv4mpegpipe - | $b6 - -o - | cat >/dev/null"
    cmd[x264_before]="$b6 $in -o - | $x264"
fi
cmd[file_hqdn3d]="$ff -i $in $hq -f yuv4mpegpipe $work/out.y4m"
cmd[fpipe_ondrel6]="$o6 $in -o - | cat >/dev/null"
cmd[fpipe_hqdn3d]="$ff -i $in $hq -f yuv4mpegpipe - | cat >/dev/null"
cmd[pipe_ondrel6]="$ff -i $in -f yuv4mpegpipe - | $o6 - -o - | cat >/dev/null"
cmd[pipe_hqdn3d]="$ff -i $in -f yuv4mpegpipe - | $ff -f yuv4mpegpipe -i - $hq -f yuv4mpegpipe - | cat >/dev/null"
cmd[x264_ondrel6]="$o6 $in -o - | $x264"
cmd[x264_hqdn3d]="$ff -i $in $hq -f yuv4mpegpipe - | $x264"
cmd[x264_none]="cat $in | $x264"

echo "ondrel6: $bin ${extra[*]+"${extra[*]}"}${BEFORE:+ (before: $BEFORE)}"
echo "clip: $clip ($frames frames), $rounds rounds, hqdn3d with -filter_threads $threads, $(nproc) cores"
for way in $ways; do
    sides=(ondrel6)
    [ -n "${BEFORE:-}" ] && sides+=(before)
    sides+=(hqdn3d)
    [ "$way" = x264 ] && sides+=(none)
    declare -A fps=() ms=()
    for ((r = 1; r <= rounds; ++r)); do
        line="$way round $r:"
        for side in "${sides[@]}"; do
            read -r f m <<<"$(measure "${cmd[${way}_${side}]}")"
            fps[$side]+="$f " ms[$side]+="$m "
            line+=$(printf '  %s %6s fps %6s ms/frame' "$side" "$f" "$m")
        done
        echo "$line"
    done
    line="$way median:"
    for side in "${sides[@]}"; do
        # shellcheck disable=SC2086
        line+=$(printf '  %s %s fps %s ms/frame' "$side" "$(median ${fps[$side]})" "$(median ${ms[$side]})")
    done
    # shellcheck disable=SC2086
    a=$(median ${fps[ondrel6]}) b=$(median ${fps[hqdn3d]})
    echo "$line  ratio $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
    unset fps ms
done
