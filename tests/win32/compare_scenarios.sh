#!/usr/bin/env bash
# Runs the scenarios in the 32-bit Windows test host under wine and in the Linux build, and
# compares the two lists of lines (one per step, with the digest of every output frame).
#   compare_scenarios.sh TESTHOST.exe PLUGIN.auf LINUX_RUNNER WORKDIR NAME[,NAME...]
# With ONDREL6_CPU naming a level, both sides run capped at it; a cap at or above the
# highest level this processor offers would repeat the uncapped run, and the script then
# exits 77 (skipped) without running.
set -u
exe=$1 auf=$2 linux=$3 work=$4 only=$5
wine=${WINE:-wine}
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$linux" ] || fail "the Linux scenario runner $linux is missing; build it with" \
                        "'cmake -S . -B build/win32-linux && cmake --build build/win32-linux --target ondrel6_scenarios'" \
                        "(scripts/test-win32.sh builds both sides)"
offered=$("$linux" --offered-level) || fail "the Linux scenario runner cannot name the offered level"
levels=(scalar sse3 avx2 avx512)
rank() { local i; for i in "${!levels[@]}"; do [ "${levels[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
level=$offered
if [ -n "${ONDREL6_CPU:-}" ]; then
  [ "$(rank "$ONDREL6_CPU")" -ge 0 ] || fail "ONDREL6_CPU=$ONDREL6_CPU names no kernel level"
  if [ "$(rank "$ONDREL6_CPU")" -ge "$(rank "$offered")" ]; then
    echo "skipped: this processor offers $offered, so the cap $ONDREL6_CPU repeats the uncapped groups"
    exit 77
  fi
  level=$ONDREL6_CPU
fi
mkdir -p "$work" && cd "$work" || fail "cannot use $work"
rm -f linux.txt win32.txt

start=$(date +%s)
"$linux" --out linux.txt --only "$only" || fail "the Linux scenario runner failed (exit $?)"
mid=$(date +%s)
"$wine" "$exe" --plugin "$auf" --out win32.txt --only "$only" </dev/null ||
  fail "the Windows test host failed under wine (exit $?)"
end=$(date +%s)
[ -s linux.txt ] || fail "the Linux runner wrote nothing"
[ -s win32.txt ] || fail "the Windows test host wrote nothing"

if ! cmp -s linux.txt win32.txt; then
  echo "FAIL: the 32-bit Windows plug-in and the 64-bit Linux one differ ($work/linux.txt, $work/win32.txt):" >&2
  diff linux.txt win32.txt | head -40 >&2
  echo "($(diff linux.txt win32.txt | grep -c '^<') of $(wc -l <linux.txt) lines differ)" >&2
  exit 1
fi
echo "ok: $(wc -l <linux.txt) lines identical, $(grep -c ' frame ' linux.txt) frames" \
     "(linux $((mid - start)) s, wine $((end - mid)) s) at level $level: $only"
