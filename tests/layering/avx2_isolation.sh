#!/usr/bin/env bash
# Nothing AVX-encoded may run at the lower levels. In the kernel libraries' objects:
# - an object not compiled from an *_avx2.cpp file holds no VEX-encoded instruction;
# - an *_avx2.cpp object defines no weak (COMDAT) function (nm type W; weak data such as
#   the exception-handling personality reference, type V, holds no code), which the linker could pick in
#   place of the copy a lower-level file compiled, and so run AVX code without asking.
# Usage: avx2_isolation.sh OBJDUMP NM OBJECT-DIRECTORY...
set -euo pipefail
objdump=$1 nm=$2
shift 2
status=0 checked=0 avx2=0
while IFS= read -r -d '' object; do
  checked=$((checked + 1))
  case "$object" in
    *_avx2.cpp.o)
      avx2=$((avx2 + 1))
      weak=$("$nm" -C "$object" | awk '$2 == "W" || $2 == "u"' || true)
      if [ -n "$weak" ]; then
        echo "FAIL: $object defines weak symbols (they could replace lower-level copies):"
        echo "$weak"
        status=1
      fi
      ;;
    *)
      vex=$("$objdump" -d --no-show-raw-insn "$object" | grep -E $'\t(v[a-z0-9]+ |.*%[xy]mm(1[6-9]|2[0-9]|3[01])|.*%ymm)' | head -5 || true)
      if [ -n "$vex" ]; then
        echo "FAIL: $object (not an AVX2 file) holds VEX-encoded instructions:"
        echo "$vex"
        status=1
      fi
      ;;
  esac
done < <(find "$@" -name '*.o' -print0)
echo "checked $checked objects, $avx2 of them AVX2"
[ "$checked" -gt 0 ] || { echo "FAIL: no objects found in $*"; exit 1; }
exit $status
