#!/usr/bin/env bash
# Builds the command and runs its built-in demo: a generated noisy clip, denoised with the
# defaults, PSNR before and after, and out/demo/demo.y4m plus a before/after picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev > /dev/null
cmake --build --preset dev -j "$(nproc)" --target ondrel6
build/dev/cli/ondrel6 demo --out out/demo "$@"
