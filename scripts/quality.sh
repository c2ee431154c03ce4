#!/usr/bin/env bash
# Measures the presets of ondrel6 and four of ffmpeg's denoisers (hqdn3d, atadenoise,
# vaguedenoiser, fftdnoiz, each at its defaults) on generated clips, and writes
# docs/quality.md with its chart and crops in docs/quality/.
#
# Clips: two of ffmpeg's own sources, 640x360, 30 frames: "mandelbrot" (fine detail and
# smooth gradients, standing in for live action) and "testsrc2" (flat colours, hard edges
# and text, standing in for anime). Each is measured with seeded noise at two levels
# (ffmpeg's noise filter, strength 3 and 6, temporal, seed 14) and after coding at a low
# bitrate (MPEG-2 at 600 kbit/s, the artefacts of a TV or DVD source). Quality is PSNR and
# SSIM of luma against the clean clip (ffmpeg's psnr and ssim filters); size is what x264
# needs at CRF 23 (preset fast).
#
#   scripts/quality.sh            builds ondrel6 if needed, writes docs/quality.md (a few minutes)
#   ONDREL6=path scripts/quality.sh   measures another build of the command
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
for tool in ffmpeg x264 gnuplot; do
  command -v $tool >/dev/null || { echo "quality: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${ONDREL6:-}" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j "${JOBS:-$(nproc)}" --target ondrel6 >/dev/null
  ONDREL6=$root/build/dev/cli/ondrel6
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$root/docs/quality
mkdir -p "$out"

size=640x360
frames=30
sources=(mandelbrot testsrc2)
declare -A about=([mandelbrot]="fine detail, smooth gradients (live-action stand-in)"
                  [testsrc2]="flat colours, hard edges, text (anime stand-in)")
conditions=(n3 n6 mpeg)
declare -A condition=([n3]="light noise" [n6]="stronger noise" [mpeg]="MPEG-2 at 600 kbit/s")
presets=($("$ONDREL6" --list-presets | cut -d' ' -f1))
peers=(hqdn3d atadenoise vaguedenoiser fftdnoiz)

ff() { ffmpeg -v error -nostdin -y "$@"; }
psnr() { ffmpeg -v info -nostdin -i "$1" -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p'; }
ssim() { ffmpeg -v info -nostdin -i "$1" -i "$2" -lavfi ssim -f null - 2>&1 | sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p'; }
x264kb() {
  x264 --quiet --preset fast --crf 23 --demuxer y4m -o "$work/x.264" "$1" 2>/dev/null
  echo $(( $(stat -c %s "$work/x.264") / 1024 ))
}

echo "quality: clips"
for s in "${sources[@]}"; do
  ff -f lavfi -i "$s=size=$size:rate=30" -frames:v $frames -pix_fmt yuv420p -f yuv4mpegpipe "$work/$s.y4m"
  for n in 3 6; do
    ff -i "$work/$s.y4m" -vf "noise=c0s=$n:c1s=$n:c2s=$n:allf=t:all_seed=14" -f yuv4mpegpipe "$work/$s-n$n.y4m"
  done
  ff -i "$work/$s.y4m" -c:v mpeg2video -b:v 600k -maxrate 600k -bufsize 1M -g 15 -f mpeg2video "$work/$s.m2v"
  ff -i "$work/$s.m2v" -pix_fmt yuv420p -f yuv4mpegpipe "$work/$s-mpeg.y4m"
done

# results: source condition filter psnr ssim kB
results=$work/results.txt
: >"$results"
measure() {  # source condition name file
  echo "$1 $2 $3 $(psnr "$4" "$work/$1.y4m") $(ssim "$4" "$work/$1.y4m") $(x264kb "$4")" >>"$results"
}
for s in "${sources[@]}"; do
  for c in "${conditions[@]}"; do
    echo "quality: $s, ${condition[$c]}"
    in=$work/$s-$c.y4m
    measure "$s" "$c" noisy "$in"
    for p in "${presets[@]}"; do
      "$ONDREL6" -q --preset "$p" "$in" -o "$work/o.y4m"
      measure "$s" "$c" "$p" "$work/o.y4m"
      cp "$work/o.y4m" "$work/$s-$c-$p.y4m"
    done
    for f in "${peers[@]}"; do
      ff -i "$in" -vf "$f" -f yuv4mpegpipe "$work/o.y4m"
      measure "$s" "$c" "$f" "$work/o.y4m"
      cp "$work/o.y4m" "$work/$s-$c-$f.y4m"
    done
  done
done

# PSNR against strength: the three strengths at k/4 of their ranges, with the switches of
# the strong preset.
sweep=$work/sweep.txt
: >"$sweep"
for s in "${sources[@]}"; do
  for c in "${conditions[@]}"; do
    line="$s-$c $(psnr "$work/$s-$c.y4m" "$work/$s.y4m")"
    for k in 1 2 3 4; do
      "$ONDREL6" -q --preset strong --tempra $((5 * k)) --spat-l $((25 * k / 2)) --spat-h $((25 * k / 2)) \
        "$work/$s-$c.y4m" -o "$work/o.y4m"
      line+=" $(psnr "$work/o.y4m" "$work/$s.y4m")"
    done
    echo "$line" >>"$sweep"
  done
done
{
  echo "set terminal pngcairo size 900,520 font 'sans,10'"
  echo "set output '$out/psnr-strength.png'"
  echo "set title 'ondrel6: luma PSNR against strength (tempra, spat-l and spat-h at k/4 of their ranges; switches of the strong preset)'"
  echo "set xlabel 'strength k (0: unfiltered; 4: tempra 20, spat-l 50, spat-h 50)'"
  echo "set ylabel 'PSNR Y against the clean clip, dB'"
  echo "set key outside right"
  echo "set xtics 0,1,4"
  echo "set grid"
  printf "plot "
  i=0
  while read -r name _; do
    [ $i -gt 0 ] && printf ", "
    printf "'-' using 1:2 with linespoints lw 2 title '%s'" "$name"
    i=$((i + 1))
  done <"$sweep"
  echo
  while read -r name p0 p1 p2 p3 p4; do
    printf '0 %s\n1 %s\n2 %s\n3 %s\n4 %s\ne\n' "$p0" "$p1" "$p2" "$p3" "$p4"
  done <"$sweep"
} >"$work/chart.gp"
gnuplot "$work/chart.gp"

# Crops of frame 15, enlarged twice: noisy | anime | strong | hqdn3d.
# testsrc2: the clock and counter in its corner; mandelbrot: detail near the middle.
for sc in testsrc2-n6 mandelbrot-n6 testsrc2-mpeg; do
  at=0:0
  [ "${sc%-*}" = mandelbrot ] && at=220:120
  crop="select=eq(n\\,15),crop=200:120:$at,scale=400:240:flags=neighbor"
  ff -i "$work/$sc.y4m" -i "$work/$sc-anime.y4m" -i "$work/$sc-strong.y4m" -i "$work/$sc-hqdn3d.y4m" \
    -filter_complex "[0]$crop,pad=404:240[a];[1]$crop,pad=404:240[b];[2]$crop,pad=404:240[c];[3]$crop[d];[a][b][c][d]hstack=4" \
    -frames:v 1 -update 1 "$out/crops-$sc.png"
done

# The document.
{
  echo "# Quality: ondrel6's presets and ffmpeg's denoisers"
  echo
  echo "Made by \`scripts/quality.sh\` ($("$ONDREL6" --version | head -1), $(ffmpeg -version | head -1 | cut -d' ' -f1-3),"
  echo "x264 $(x264 --version | head -1 | cut -d' ' -f2)); run it again to check every figure."
  echo
  echo "Clips: ffmpeg's own sources at $size, $frames frames:"
  for s in "${sources[@]}"; do echo "- \`$s\`: ${about[$s]};"; done
  echo
  echo "each with seeded noise (ffmpeg's \`noise\` filter, temporal, seed 14) at strength 3"
  echo "(light noise, a standard deviation of about 1.4 codes) and 6 (stronger noise, about 3.1"
  echo "codes), and coded with MPEG-2 at 600 kbit/s (GOP 15) without added noise. PSNR and"
  echo "SSIM are of luma against the clean clip (ffmpeg's \`psnr\` and \`ssim\`); kB is what x264"
  echo "needs at CRF 23 (\`--preset fast\`): what an encoder spends on what is left of the noise."
  echo "The peers run at their defaults. The preset values are in the README (\"Choosing settings\")"
  echo "and in \`ondrel6 --list-presets\`. Bold: the best of the column."
  for s in "${sources[@]}"; do
    for c in "${conditions[@]}"; do
      echo
      echo "## $s, ${condition[$c]}"
      echo
      echo "| filter | PSNR Y (dB) | gain | SSIM Y | x264 kB |"
      echo "|---|---|---|---|---|"
      awk -v s="$s" -v c="$c" '
        $1 == s && $2 == c { n++; name[n] = $3; p[n] = $4; q[n] = $5; kb[n] = $6
          if ($3 == "noisy") base = $4
          if (n == 1 || $4 > bp) bp = $4; if (n == 1 || $5 > bq) bq = $5; if (n == 1 || $6 < bk) bk = $6 }
        END { for (i = 1; i <= n; i++) {
          label = name[i] == "noisy" ? "noisy (unfiltered)" : name[i]
          pt = sprintf("%.2f", p[i]); qt = sprintf("%.4f", q[i])
          printf "| %s | %s | %+.2f | %s | %s |\n", label, (p[i] == bp ? "**" pt "**" : pt), p[i] - base,
                 (q[i] == bq ? "**" qt "**" : qt), (kb[i] == bk ? "**" kb[i] "**" : kb[i]) } }' "$results"
    done
  done
  echo
  echo "## Where a peer does better"
  echo
  echo "Luma PSNR of the best preset, of the plug-in's defaults and of the best peer, and which"
  echo "filter leaves x264 the least to code (fewer bytes at the same CRF is not the same quality:"
  echo "read it with the PSNR)."
  echo
  awk -v presets="${presets[*]}" '
    BEGIN { np = split(presets, pl, " "); for (i = 1; i <= np; i++) isp[pl[i]] = 1 }
    $3 == "noisy" { next }
    { k = $1 ", " $2; if (!(k in seen)) { seen[k] = 1; order[++m] = k }
      if ($3 == "default") dp[k] = $4
      if (!(k in sk) || $6 < sk[k]) { sk[k] = $6; sn[k] = $3 }
      if ($3 in isp) { if (!(k in bp) || $4 > bp[k]) { bp[k] = $4; bn[k] = $3 } }
      else { if (!(k in pp) || $4 > pp[k]) { pp[k] = $4; pn[k] = $3 } } }
    END { for (i = 1; i <= m; i++) { k = order[i]
      if (pp[k] > bp[k]) verdict = sprintf("**%s does better** than every preset: %.2f dB against %.2f (%s)", pn[k], pp[k], bp[k], bn[k])
      else verdict = sprintf("the best preset, %s, %.2f dB; the best peer, %s, %.2f", bn[k], bp[k], pn[k], pp[k])
      if (pp[k] > dp[k]) verdict = verdict sprintf("; the defaults (%.2f dB) are behind %s", dp[k], pn[k])
      printf "- %s: %s; the fewest x264 bytes: %s (%d kB).\n", k, verdict, sn[k], sk[k] } }' \
    "$results" | sed -e 's/, n3:/, light noise:/' -e 's/, n6:/, stronger noise:/' -e 's/, mpeg:/, MPEG-2 at 600 kbit\/s:/'
  echo
  echo "## PSNR against strength"
  echo
  echo "![luma PSNR against strength](quality/psnr-strength.png)"
  echo
  echo "## Before and after"
  echo
  echo "Frame 15, a 200×120 crop enlarged twice (testsrc2: its top left corner; mandelbrot: near"
  echo "the middle); from left to right: noisy, \`--preset anime\`,"
  echo "\`--preset strong\`, hqdn3d."
  for sc in testsrc2-n6 mandelbrot-n6 testsrc2-mpeg; do
    echo
    echo "${sc%-*}, $(sed -e 's/^.*-n3$/light noise/' -e 's/^.*-n6$/stronger noise/' -e 's/^.*-mpeg$/MPEG-2 at 600 kbit\/s/' <<<"$sc"):"
    echo
    echo "![$sc](quality/crops-$sc.png)"
  done
} >"$root/docs/quality.md"
echo "quality: wrote docs/quality.md and docs/quality/*.png"
