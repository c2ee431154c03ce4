#!/usr/bin/env bash
# The 32-bit Windows build and its tests under wine: builds the plug-in ondrel6a.auf, ondrel6.exe
# and the Windows test host (win32 preset, build/win32), the Linux side they are compared with
# (build/win32-linux), and runs the win32 tests (file checks, user-interface calls, the scenario
# digests of both builds, the command on both). scripts/test-win64.sh does the same for the
# 64-bit command and makes dist/ondrel6-win32.zip with both builds' files.
# If wine cannot run, the tests fail and say why; nothing is skipped.
#
# ONDREL6_LINUX_BUILD_DIR names another Release build of the tree to compare with (for
# example build/dev after the dev preset has been built, which saves a second compile).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}
linux_dir=${ONDREL6_LINUX_BUILD_DIR:-build/win32-linux}
linux_dir=$(mkdir -p "$linux_dir" && cd "$linux_dir" && pwd)

targets=(ondrel6_scenarios)
if compgen -G "cli/*.cpp" >/dev/null; then
  targets+=(ondrel6)
fi

echo "== win32: build"
cmake --preset win32 -DONDREL6_LINUX_BUILD_DIR="$linux_dir" >/dev/null
cmake --build --preset win32 -j "$jobs"
echo "== $linux_dir: build (${targets[*]})"
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release -DONDREL6_BENCH=OFF >/dev/null
fi
cmake --build "$linux_dir" -j "$jobs" --target "${targets[@]}"
echo "== win32: test"
ctest --preset win32
