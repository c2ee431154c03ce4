#!/usr/bin/env bash
# Builds everything and runs every test: the release build, the tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the multi-threaded tests under
# ThreadSanitizer, the 32-bit Windows plug-in and command under wine, and the 64-bit Windows
# command under wine64 (which also makes dist/ondrel6-win32.zip). Ends with one
# line: what ran, how many tests passed and failed, and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}
started=$(date +%s)
ran=()
passed=0
failed=0
log=$(mktemp)

summary() {
  local rc=$?
  local s=$(( $(date +%s) - started ))
  local what
  what=$(IFS=,; echo "${ran[*]:-nothing}")
  [ $rc -ne 0 ] && [ -n "${step:-}" ] && what+=",stopped-at-${step// /-}"
  # One word, a colon, the counts: "dev,asan,tsan,win32,win64(14m03s): 912 passed, 0 failed"
  echo "$what($((s / 60))m$(printf %02d $((s % 60)))s): $passed passed, $failed failed"
  rm -f "$log"
}
trap summary EXIT

# Runs ctest with the given arguments and adds its counts; a failed test does not stop the
# other presets.
run_ctest() {
  local rc=0
  ctest "$@" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -z "$line" ]; then
    echo "test.sh: ctest $* reported no results" >&2
    exit 1
  fi
  local f total
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - f))
  failed=$((failed + f))
  [ $rc -eq 0 ] || [ "$f" -gt 0 ] || exit $rc
}

step="dev build"
echo "== dev: build"
cmake --preset dev > /dev/null
cmake --build --preset dev -j "$jobs"
step="dev test"
echo "== dev: test"
run_ctest --preset dev -j "$jobs"
ran+=(dev)

step="asan build"
echo "== asan: build"
cmake --preset asan > /dev/null
cmake --build --preset asan -j "$jobs"
step="asan test"
echo "== asan: test"
run_ctest --preset asan -j "$jobs"
ran+=(asan)

# ThreadSanitizer: only the executables whose tests carry the tsan label.
tsan_targets=$(grep -l 'LABELS tsan' tests/*/CMakeLists.txt | xargs sed -n 's/.*gtest_discover_tests(\([A-Za-z0-9_]*\).*LABELS tsan.*/\1/p')
step="tsan build"
echo "== tsan: build ($(echo $tsan_targets))"
cmake --preset tsan > /dev/null
cmake --build --preset tsan -j "$jobs" --target $tsan_targets
step="tsan test"
echo "== tsan: test"
run_ctest --preset tsan -j "$jobs"
ran+=(tsan)

# The Windows builds under wine, compared with the dev build: the 32-bit plug-in and command,
# then the 64-bit command and the zip of both. Each script runs its ctest preset itself; its
# counts are read from its output.
run_windows() {
  local name=$1 rc=0 line f total
  step=$name
  echo "== $name"
  ONDREL6_LINUX_BUILD_DIR=build/dev "scripts/test-$name.sh" 2>&1 | tee "$log.$name" || rc=$?
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log.$name" | tail -1 || true)
  rm -f "$log.$name"
  if [ -n "$line" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - f))
    failed=$((failed + f))
  fi
  [ $rc -eq 0 ] || [ -n "$line" ] || exit $rc
  ran+=("$name")
}
run_windows win32
run_windows win64
step=""
[ $failed -eq 0 ] || exit 1
