#!/usr/bin/env bash
# `ondrel6 --convert-only` of two builds on one clip, side by side: ROUNDS alternating
# rounds, the processor time (user + system) and the wall time of every run, the medians
# and the ratio of the medians. The conversions in and out are most of what such a run
# does (the rest: reading the file, the frame pipeline, writing).
#
#   bench/cli/convert_only.sh BEFORE_BINARY AFTER_BINARY [-- EXTRA ONDREL6 OPTIONS]
#   ROUNDS=7 CLIP=clip.y4m OUT=/dev/null bench/cli/convert_only.sh old/ondrel6 build/dev/cli/ondrel6
#
# Without CLIP, the clip is a real video: the 1.5 s phone video of the Debian package
# forensics-samples-files (movie1, 41 frames of 1920x1080 H.264) looped to 492 frames of
# 8-bit 4:2:0, made once under /tmp (1.5 GB). Install the package first
# (apt-get install forensics-samples-files).
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BINARY AFTER_BINARY [-- EXTRA OPTIONS]" >&2; exit 2; }
before=$1 after=$2
shift 2
[ "${1:-}" = "--" ] && shift
extra=("$@")
rounds=${ROUNDS:-7}
out=${OUT:-/dev/null}
video=/usr/share/forensics-samples/original-files/movie1/VID_20191220_170832.mp4
clip=${CLIP:-/tmp/ondrel6-real-1920x1080-492.y4m}

for b in "$before" "$after"; do
    [ -x "$b" ] || { echo "convert_only: no ondrel6 binary at $b" >&2; exit 1; }
done
if [ ! -s "$clip" ]; then
    [ -z "${CLIP:-}" ] || { echo "convert_only: no clip at $clip" >&2; exit 1; }
    [ -s "$video" ] || { echo "convert_only: $video is missing: apt-get install forensics-samples-files" >&2; exit 1; }
    command -v ffmpeg >/dev/null || { echo "convert_only: ffmpeg is not installed (scripts/setup.sh)" >&2; exit 1; }
    echo "making $clip (492 frames of 1920x1080 from $video)" >&2
    ffmpeg -v error -nostdin -y -stream_loop 11 -i "$video" -an -vf scale=1920:1080,format=yuv420p -frames:v 492 \
        -f yuv4mpegpipe "$clip.tmp"
    mv "$clip.tmp" "$clip"
fi

# One run: prints "processor-seconds wall-seconds".
run() {
    local t
    t=$( { TIMEFORMAT='%U %S %R'; time "$1" -q --convert-only ${extra[@]+"${extra[@]}"} "$clip" -o "$out" >/dev/null; } 2>&1 )
    awk -v t="$t" 'BEGIN { split(t, v, " "); printf "%.2f %.2f\n", v[1] + v[2], v[3] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The number of frames, from the header and the size (FRAME lines without parameters).
header=$(head -n 1 "$clip")
frames=$(awk -v h="$header" -v size="$(stat -c %s "$clip")" 'BEGIN {
    n = split(h, t, " "); c = "420"
    for (i = 2; i <= n; ++i) { k = substr(t[i], 1, 1); v = substr(t[i], 2); if (k == "W") w = v; if (k == "H") ht = v; if (k == "C") c = v }
    bytes = (c ~ /p1[02]$/) ? 2 : 1
    planes = (c ~ /^444/) ? 3 : (c ~ /^422/) ? 2 : 1.5
    print int((size - length(h) - 1) / (w * ht * planes * bytes + 6) + 0.5) }')
echo "clip: $clip ($frames frames), $rounds rounds; before: $before; after: $after ${extra[*]+"${extra[*]}"}"
bc=() bw=() ac=() aw=()
for ((r = 1; r <= rounds; ++r)); do
    read -r c w < <(run "$before")
    bc+=("$c") bw+=("$w")
    read -r c2 w2 < <(run "$after")
    ac+=("$c2") aw+=("$w2")
    printf 'round %d: before %s s processor (%s s wall)   after %s s processor (%s s wall)\n' "$r" "$c" "$w" "$c2" "$w2"
done
mb=$(median "${bc[@]}") ma=$(median "${ac[@]}")
printf 'median processor time: before %s s (%s ms a frame), after %s s (%s ms a frame), after / before %s\n' \
    "$mb" "$(awk -v t="$mb" -v n="$frames" 'BEGIN { printf "%.2f", 1000 * t / n }')" \
    "$ma" "$(awk -v t="$ma" -v n="$frames" 'BEGIN { printf "%.2f", 1000 * t / n }')" \
    "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')"
printf 'median wall time: before %s s, after %s s\n' "$(median "${bw[@]}")" "$(median "${aw[@]}")"
