#!/usr/bin/env bash
# Checks a file of a Windows build with objdump (the objdump of that build's toolchain):
#   check_pe.sh OBJDUMP plugin FILE      the plug-in: a 32-bit DLL whose only export is GetFilterTable,
#                                        importing the user-interface functions it calls from USER32/GDI32
#   check_pe.sh OBJDUMP program FILE     a program: a 32-bit executable
#   check_pe.sh OBJDUMP program64 FILE   a program: a 64-bit (x86-64) executable that may use more
#                                        than 2 GB of address space (large address aware)
# All import only DLLs that every Windows has (no libgcc, libstdc++ or winpthread DLL).
set -u
objdump=$1 kind=$2 file=$3
case $kind in plugin | program | program64) ;; *) echo "FAIL: unknown kind $kind" >&2; exit 1 ;; esac
fails=0
fail() { echo "FAIL: $(basename "$file"): $*" >&2; fails=$((fails + 1)); }

[ -f "$file" ] || { echo "FAIL: no such file: $file" >&2; exit 1; }
head=$("$objdump" -f "$file") || { echo "FAIL: $objdump cannot read $file" >&2; exit 1; }
dump=$("$objdump" -p "$file")

if [ "$kind" = program64 ]; then
  bits=64
  grep -q 'file format pei-x86-64' <<<"$head" || fail "not a 64-bit x86-64 PE file: $(grep -o 'file format.*' <<<"$head")"
  grep -Eq '^Magic[[:space:]]+020b' <<<"$dump" || fail "optional header is not PE32+: $(grep '^Magic' <<<"$dump")"
  # Without it a 64-bit program gets 2 GB of address space, too little for the largest frames.
  grep -Eq '^[[:space:]]+large address aware$' <<<"$dump" || fail "the large-address-aware characteristic is not set"
else
  bits=32
  grep -q 'file format pei-i386' <<<"$head" || fail "not a 32-bit x86 PE file: $(grep -o 'file format.*' <<<"$head")"
  grep -Eq '^Magic[[:space:]]+010b' <<<"$dump" || fail "optional header is not PE32: $(grep '^Magic' <<<"$dump")"
  grep -Eq '^[[:space:]]+32 bit words$' <<<"$dump" || fail "the 32-bit-words characteristic is not set"
fi
is_dll=no
grep -Eq '^[[:space:]]+DLL$' <<<"$dump" && is_dll=yes
if [ "$kind" = plugin ]; then
  [ $is_dll = yes ] || fail "not a DLL"
else
  [ $is_dll = no ] || fail "a DLL, not a program"
fi

# Imports: the DLL names, and the functions imported from each.
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
allowed='^(kernel32|user32|gdi32|msvcrt|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|ws2_32|winmm|version|shlwapi|ntdll)\.dll$'
while read -r dll; do
  [ -n "$dll" ] || continue
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  grep -Eq "$allowed" <<<"$lower" || fail "imports $dll, which is not a DLL that every Windows has"
done <<<"$dlls"
[ -n "$dlls" ] || fail "no import table"

imports_of() {  # the function names imported from DLL $1
  awk -v want="$(tr 'a-z' 'A-Z' <<<"$1")" '
    /^[ \t]*DLL Name: / { name = toupper($3); inside = (name == want); next }
    inside && /^[ \t]*$/ { inside = 0 }
    inside && NF >= 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' <<<"$dump"
}

if [ "$kind" = plugin ]; then
  # Exports: exactly one, GetFilterTable, by that plain name (no @0 decoration, no ordinal-only entry).
  names=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /^[ \t]*\[/ { print $NF; next } t { t = 0 }' <<<"$dump")
  count=$(awk '/^Export Address Table -- Ordinal Base/ { t = 1; next } t && /^[ \t]*\[/ { n++; next } t { t = 0 } END { print n + 0 }' <<<"$dump")
  [ "$names" = GetFilterTable ] || fail "exported names are not exactly GetFilterTable: $(tr '\n' ' ' <<<"$names")"
  [ "$count" = 1 ] || fail "the export address table has $count entries, not 1"
  grep -q 'Forwarder RVA' <<<"$dump" && fail "an export is forwarded to another DLL"
  # The filter's user interface is the real Windows one, not a stand-in.
  user32=$(imports_of USER32.dll)
  gdi32=$(imports_of GDI32.dll)
  for f in MessageBoxA GetDesktopWindow CreateWindowExA SendMessageA GetWindow; do
    grep -qx "$f" <<<"$user32" || fail "does not import $f from USER32.dll"
  done
  for f in CreateFontA DeleteObject; do
    grep -qx "$f" <<<"$gdi32" || fail "does not import $f from GDI32.dll"
  done
fi

if [ $fails -ne 0 ]; then
  echo "imports: $(tr '\n' ' ' <<<"$dlls")" >&2
  exit 1
fi
echo "ok: $(basename "$file"): $bits-bit $( [ $is_dll = yes ] && echo DLL || echo program ), imports $(tr '\n' ' ' <<<"$dlls")"
