#!/usr/bin/env bash
# Makes the wine prefix ($WINEPREFIX, of the kind $WINEARCH names where it is set) without any
# dialog or display, then checks that a Windows program of the build runs in it. Fails, saying
# why, when wine cannot run it: the Windows builds are never skipped silently.
#   wine_prefix.sh BITS PROBE.exe ARG PATTERN
# BITS is 32 or 64, the kind of program; PROBE.exe run with ARG must print a line matching PATTERN
# (the test host: --list '^sizes'; the command: --version '^ondrel6 ').
set -u
bits=$1 probe=$2 arg=$3 pattern=$4
wine=${WINE:-wine}
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$bits" = 64 ]; then
  packages="wine wine64"
  install="apt-get install wine wine64"
else
  packages="wine wine32"
  install="dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32"
fi
command -v "$wine" >/dev/null 2>&1 ||
  fail "wine is not installed, so the $bits-bit Windows build cannot be tested. Install it as root:" \
       "$install (scripts/setup.sh does this)"
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
# No display: nothing may open a window or wait for a click.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  out=$(timeout 300 "$wine" wineboot -i 2>&1 </dev/null) ||
    fail "wineboot could not make the prefix $WINEPREFIX (exit $?): $out"
  command -v wineserver >/dev/null 2>&1 && timeout 120 wineserver -w
fi
# A 32-bit prefix (made before wine64 was installed, or with WINEARCH=win32) runs no 64-bit program.
if [ "$bits" = 64 ] && grep -q '^#arch=win32' "$WINEPREFIX/system.reg"; then
  fail "the wine prefix $WINEPREFIX is a 32-bit one; remove it, and it is made again as a 64-bit one"
fi

out=$(timeout 120 "$wine" "$probe" "$arg" 2>&1 </dev/null)
rc=$?
grep -Eq "$pattern" <<<"$out" ||
  fail "wine cannot run the $bits-bit program $(basename "$probe") (exit $rc). Are $packages installed" \
       "($install)? Output: $out"
echo "ok: $("$wine" --version 2>/dev/null) runs $bits-bit programs in $WINEPREFIX"
