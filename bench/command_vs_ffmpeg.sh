#!/usr/bin/env bash
# The ondrel6 command against ffmpeg's hqdn3d on one 1080p clip, side by side: the two
# run alternately, ROUNDS rounds each, first on the file (output to /dev/null, ffmpeg to
# -f null), then through pipes (ffmpeg decoding into the filter's standard input, its
# standard output into ffmpeg -f null). Prints every round's frames per second, the
# medians and the ratio ondrel6 / hqdn3d.
#
#   bench/command_vs_ffmpeg.sh [ONDREL6_BINARY] [-- EXTRA ONDREL6 OPTIONS]
#   ROUNDS=5 FRAMES=120 CLIP=/tmp/clip.y4m bench/command_vs_ffmpeg.sh build/dev/cli/ondrel6 -- --jobs 1
#
# The clip (ffmpeg's testsrc2 with temporal noise, 8-bit 4:2:0, 1920x1080) is made once
# and kept under /tmp: 480 frames by default (1.5 GB), 19 seconds of video, so that each
# program's start (for ondrel6 that of every instance) is spread over a clip's worth of
# frames as in a real encode, not over a few seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/dev/cli/ondrel6}
shift $(( $# > 0 ? 1 : 0 ))
[ "${1:-}" = "--" ] && shift
extra=("$@")
rounds=${ROUNDS:-3}
frames=${FRAMES:-480}
clip=${CLIP:-/tmp/ondrel6-bench-1920x1080-${frames}.y4m}
threads=${FILTER_THREADS:-8}

[ -x "$bin" ] || { echo "command_vs_ffmpeg: no ondrel6 binary at $bin (build it, or name it)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "command_vs_ffmpeg: ffmpeg is not installed (scripts/setup.sh)" >&2; exit 1; }

if [ ! -s "$clip" ]; then
    echo "making $clip ($frames frames of 1920x1080)" >&2
    ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -vf noise=alls=12:allf=t \
        -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe "$clip.tmp"
    mv "$clip.tmp" "$clip"
fi

now() { date +%s.%N; }
# Runs a shell command line, prints its frames per second.
fps() {
    local start end
    start=$(now)
    bash -o pipefail -c "$1" || { echo "command_vs_ffmpeg: failed: $1" >&2; exit 1; }
    end=$(now)
    awk -v f="$frames" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", f / (b - a) }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

q() { printf '%q ' "$@"; }
ondrel6_args="$(q "$bin") -q"
[ ${#extra[@]} -gt 0 ] && ondrel6_args+=" $(q "${extra[@]}")"
ff="ffmpeg -v error -nostdin"
hq="-vf hqdn3d -filter_threads $threads"

declare -A cmd
cmd[file_ondrel6]="$ondrel6_args $(q "$clip") -o /dev/null"
cmd[file_hqdn3d]="$ff -i $(q "$clip") $hq -f null -"
cmd[pipe_ondrel6]="$ff -i $(q "$clip") -f yuv4mpegpipe - | $ondrel6_args - -o - | $ff -f yuv4mpegpipe -i - -f null -"
cmd[pipe_hqdn3d]="$ff -i $(q "$clip") -f yuv4mpegpipe - | $ff -f yuv4mpegpipe -i - $hq -f yuv4mpegpipe - | $ff -f yuv4mpegpipe -i - -f null -"

echo "ondrel6: $bin ${extra[*]+"${extra[*]}"}"
echo "clip: $clip ($frames frames), $rounds rounds, hqdn3d with -filter_threads $threads, $(nproc) cores"
for mode in file pipe; do
    a=() b=()
    for ((r = 1; r <= rounds; ++r)); do
        x=$(fps "${cmd[${mode}_ondrel6]}")
        y=$(fps "${cmd[${mode}_hqdn3d]}")
        a+=("$x") b+=("$y")
        printf '%s round %d: ondrel6 %6s fps   hqdn3d %6s fps\n' "$mode" "$r" "$x" "$y"
    done
    ma=$(median "${a[@]}") mb=$(median "${b[@]}")
    printf '%s median: ondrel6 %s fps, hqdn3d %s fps, ratio %s\n' "$mode" "$ma" "$mb" \
        "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')"
done
