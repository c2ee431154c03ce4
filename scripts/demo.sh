#!/usr/bin/env bash
# Builds the command and runs its built-in demo: a generated clip with grain and a part coded
# at low quality, denoised (with the strong preset, or the options given: scripts/demo.sh
# --preset anime), PSNR per part, and in out/demo the clean, noisy and denoised clips and a
# labelled before/after picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev > /dev/null
cmake --build --preset dev -j "$(nproc)" --target ondrel6
build/dev/cli/ondrel6 demo --out out/demo "$@"
echo "demo: look at out/demo/demo-before-after.png; ffplay out/demo/noisy.y4m and ffplay out/demo/demo.y4m play the clips"
