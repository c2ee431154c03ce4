#!/usr/bin/env bash
# Builds everything and runs every test: the release build, the tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the multi-threaded tests under
# ThreadSanitizer, and the 32-bit Windows plug-in and command under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}

echo "== dev: build"
cmake --preset dev > /dev/null
cmake --build --preset dev -j "$jobs"
echo "== dev: test"
ctest --preset dev -j "$jobs"

echo "== asan: build"
cmake --preset asan > /dev/null
cmake --build --preset asan -j "$jobs"
echo "== asan: test"
ctest --preset asan -j "$jobs"

# ThreadSanitizer: only the executables whose tests carry the tsan label.
tsan_targets=$(grep -l 'LABELS tsan' tests/*/CMakeLists.txt | xargs sed -n 's/.*gtest_discover_tests(\([A-Za-z0-9_]*\).*LABELS tsan.*/\1/p')
echo "== tsan: build ($(echo $tsan_targets))"
cmake --preset tsan > /dev/null
cmake --build --preset tsan -j "$jobs" --target $tsan_targets
echo "== tsan: test"
ctest --preset tsan -j "$jobs"

echo "== win32"
ONDREL6_LINUX_BUILD_DIR=build/dev scripts/test-win32.sh
