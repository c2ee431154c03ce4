#!/usr/bin/env bash
# The 64-bit Windows command and its tests under wine64: builds ondrel6.exe for x86-64 Windows
# (win64 preset, build/win64) and the Linux side it is compared with (build/win32-linux, shared
# with the 32-bit build), runs the win64 tests (the file check, the command on both sides up to
# 4096x4096) and makes dist/ondrel6-win32.zip with the plug-in and the 32-bit command of the
# win32 preset (built here too, the two targets only, unless built already).
# If wine cannot run 64-bit programs, the tests fail and say why; nothing is skipped.
#
# ONDREL6_LINUX_BUILD_DIR names another Release build of the tree to compare with (for
# example build/dev after the dev preset has been built, which saves a second compile).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}
linux_dir=${ONDREL6_LINUX_BUILD_DIR:-build/win32-linux}
linux_dir=$(mkdir -p "$linux_dir" && cd "$linux_dir" && pwd)

echo "== win64: build"
cmake --preset win64 -DONDREL6_LINUX_BUILD_DIR="$linux_dir" >/dev/null
cmake --build --preset win64 -j "$jobs"
echo "== win32: build (ondrel6a ondrel6, for the zip)"
[ -f build/win32/CMakeCache.txt ] || cmake --preset win32 -DONDREL6_LINUX_BUILD_DIR="$linux_dir" >/dev/null
cmake --build --preset win32 -j "$jobs" --target ondrel6a ondrel6
echo "== $linux_dir: build (ondrel6 ondrel6_scenarios)"
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release -DONDREL6_BENCH=OFF >/dev/null
fi
cmake --build "$linux_dir" -j "$jobs" --target ondrel6 ondrel6_scenarios
echo "== win64: test"
ctest --preset win64
echo "== windows: package"
scripts/package-win32.sh dist/ondrel6-win32.zip build/win32/src/ondrel6a.auf build/win64/cli/ondrel6.exe \
  build/win32/cli/ondrel6.exe
