#!/usr/bin/env bash
# The 32-bit Windows build and its tests under wine: builds the plug-in ondrel6a.auf, ondrel6.exe
# and the Windows test host (win32 preset, build/win32), the Linux side they are compared with
# (build/win32-linux), runs the win32 tests (file checks, user-interface calls, the scenario
# digests of both builds, the command on both) and makes dist/ondrel6-win32.zip.
# If wine cannot run, the tests fail and say why; nothing is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}

targets=(ondrel6_scenarios)
if compgen -G "cli/*.cpp" >/dev/null; then
  targets+=(ondrel6)
fi

echo "== win32: build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
echo "== win32-linux: build (${targets[*]})"
cmake -S . -B build/win32-linux -DCMAKE_BUILD_TYPE=Release -DONDREL6_BENCH=OFF >/dev/null
cmake --build build/win32-linux -j "$jobs" --target "${targets[@]}"
echo "== win32: test"
ctest --preset win32
echo "== win32: package"
cmake --build --preset win32 --target package_win32
