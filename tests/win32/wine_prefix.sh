#!/usr/bin/env bash
# Makes the wine prefix ($WINEPREFIX) without any dialog or display, then checks that a 32-bit
# Windows program runs in it. Fails, saying why, when wine cannot run: the Windows build is
# never skipped silently.
#   wine_prefix.sh PROBE.exe     (a program of the Windows build that understands --list)
set -u
probe=$1
wine=${WINE:-wine}
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v "$wine" >/dev/null 2>&1 ||
  fail "wine is not installed, so the 32-bit Windows build cannot be tested. Install it as root:" \
       "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32 (scripts/setup.sh does this)"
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

out=$(timeout 120 "$wine" "$probe" --list 2>&1 </dev/null)
rc=$?
grep -q '^sizes' <<<"$out" ||
  fail "wine cannot run the 32-bit test host $(basename "$probe") (exit $rc). Is wine32 installed" \
       "(dpkg --add-architecture i386; apt-get install wine32)? Output: $out"
echo "ok: $("$wine" --version 2>/dev/null) runs 32-bit programs in $WINEPREFIX"
