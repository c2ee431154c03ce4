#!/usr/bin/env bash
# Nothing AVX-encoded may run at the lower levels, and no fused multiply-add anywhere. In
# the kernel libraries' objects:
# - an object not compiled from an *_avx2.cpp or *_avx512.cpp file holds no VEX- or
#   EVEX-encoded instruction;
# - an *_avx2.cpp object holds no EVEX-encoded instruction (512-bit registers, opmask
#   registers or masks, registers 16-31, or an instruction only EVEX encodes);
# - an *_avx2.cpp or *_avx512.cpp object defines no weak (COMDAT) function (nm type W,
#   or a .text$ section of its own in a Windows object; weak data such as the
#   exception-handling personality reference, type V, holds no code), which the linker could pick in place of the copy a lower-level file compiled,
#   and so run AVX code without asking;
# - in those objects, every global function that uses 256- or 512-bit registers leaves
#   the upper state clean: no return between a use of a wide register and the next
#   vzeroupper, in the order of the listing (the kernel harness checks the state itself
#   on processors that offer the level);
# - no object holds a fused multiply-add (vfmadd and the like: never FMA, at any level).
# Usage: avx2_isolation.sh OBJDUMP NM OBJECT-DIRECTORY...  (ELF or Windows objects)
set -euo pipefail
objdump=$1 nm=$2
shift 2
status=0 checked=0 avx2=0 avx512=0

# Disassembly lines are "  addr:<TAB>mnemonic operands".
vex=$'\t(v[a-z0-9]+( |$)|k[a-z]+ +%k|.*%[yz]mm|.*%k[0-7]|.*%xmm(1[6-9]|2[0-9]|3[01]))'
evex=$'\t(k[a-z]+ |.*%zmm|.*%k[0-7]|.*\\{%k|.*%[xy]mm(1[6-9]|2[0-9]|3[01])|(vpternlog|vperm[it]2|vpro[lr]|vpmov(s|us)?(qb|qw|qd|db|dw|wb)|vp?compress|vp?expand|vrcp14|vrsqrt14|vfixupimm|vgetexp|vgetmant|vrndscale|vreduce|vscalef|valign[dq]|vpconflict|vplzcnt|vpabsq|vp(max|min)[su]q|vpsra(v)?q|vcvtt?p[sd]2u|vcvtu|vpmullq|vpermw|vps[lr]lvw|vpsravw|vdbpsadbw|vpmovm2|vpmov[bwdq]2m|vptestn?m|vp?blendm|v(broadcast|extract|insert|shuf)[if](32|64)x))'
fma=$'\tv(f(n)?m(add|sub|addsub|subadd)[0-9]{3}[ps][sd]) '

# ELF marks them W (or u); PE/COFF puts each in a section of its own, .text$NAME.
weak_functions() {
  "$nm" -C "$1" | awk '$2 == "W" || $2 == "u" || ($2 == "t" && index($3, ".text$") == 1)' || true
}

# Returns of global functions (the entries the tables hold; local helpers may hand wide
# values to their callers in the same file) that use wide registers without a vzeroupper
# after the last use, in the order of the listing.
dirty_returns() {
  local globals
  globals=$("$nm" "$1" | awk '$2 == "T" { print $3 }')
  [ -n "$globals" ] || return 0
  "$objdump" -d --no-show-raw-insn "$1" | awk -v globals="$globals" '
    BEGIN { n = split(globals, g, "\n"); for (i = 1; i <= n; ++i) global[g[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3); dirty = 0; next }
    !(fn in global) { next }
    /^ *[0-9a-f]+:\t/ {
      line = $0
      sub(/^ *[0-9a-f]+:\t/, "", line)
      if (line ~ /^vzeroupper/) dirty = 0
      else if (line ~ /%[yz]mm/) dirty = 1
      else if (line ~ /^(repz |rep )?ret/ && dirty) print fn ": returns with the upper state in use"
    }'
}

while IFS= read -r -d '' object; do
  checked=$((checked + 1))
  kind=base
  case "$object" in
    *_avx2.cpp.o | *_avx2.cpp.obj) kind=avx2 avx2=$((avx2 + 1)) ;;
    *_avx512.cpp.o | *_avx512.cpp.obj) kind=avx512 avx512=$((avx512 + 1)) ;;
  esac
  listing=$("$objdump" -d --no-show-raw-insn "$object")
  case $kind in
    base)
      found=$(grep -E "$vex" <<<"$listing" | head -5 || true)
      if [ -n "$found" ]; then
        echo "FAIL: $object (not an AVX2 or AVX-512 file) holds VEX- or EVEX-encoded instructions:"
        echo "$found"
        status=1
      fi
      ;;
    avx2 | avx512)
      if [ $kind = avx2 ]; then
        found=$(grep -E "$evex" <<<"$listing" | head -5 || true)
        if [ -n "$found" ]; then
          echo "FAIL: $object (an AVX2 file) holds EVEX-encoded instructions:"
          echo "$found"
          status=1
        fi
      fi
      weak=$(weak_functions "$object")
      if [ -n "$weak" ]; then
        echo "FAIL: $object defines weak symbols (they could replace lower-level copies):"
        echo "$weak"
        status=1
      fi
      dirty=$(dirty_returns "$object" | head -5)
      if [ -n "$dirty" ]; then
        echo "FAIL: $object returns without vzeroupper after using wide registers:"
        echo "$dirty"
        status=1
      fi
      ;;
  esac
  found=$(grep -E "$fma" <<<"$listing" | head -5 || true)
  if [ -n "$found" ]; then
    echo "FAIL: $object holds fused multiply-adds:"
    echo "$found"
    status=1
  fi
done < <(find "$@" \( -name '*.o' -o -name '*.obj' \) -print0)
echo "checked $checked objects, $avx2 of them AVX2, $avx512 AVX-512"
[ "$checked" -gt 0 ] || { echo "FAIL: no objects found in $*"; exit 1; }
exit $status
