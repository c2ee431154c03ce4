#!/usr/bin/env bash
# Makes dist/ondrel6-win32.zip, the Windows package: the plug-in ondrel6a.auf (32-bit, as its
# host is), the command for 64-bit Windows as ondrel6.exe, the command for 32-bit Windows as
# ondrel6-32.exe, and the read-me files in English and Japanese (UTF-8 with a byte-order mark
# and CR LF line ends, as Windows editors expect).
#
#   scripts/package-win32.sh             builds the win32 and win64 presets' files, then packages them
#   scripts/package-win32.sh OUT.zip PLUGIN COMMAND64 COMMAND32           packages the given files
#   scripts/package-win32.sh --check OUT.zip PLUGIN COMMAND64 COMMAND32   the same, then checks the archive
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=no
if [ "${1:-}" = --check ]; then
  check=yes
  shift
fi
if [ $# -eq 0 ]; then
  # On its own, on a fresh machine: the cross compilers, wine, zip and the rest first.
  "$root/scripts/setup.sh"
  cd "$root"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "${JOBS:-$(nproc)}" --target ondrel6a ondrel6
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j "${JOBS:-$(nproc)}" --target ondrel6
  set -- "$root/dist/ondrel6-win32.zip" "$root/build/win32/src/ondrel6a.auf" "$root/build/win64/cli/ondrel6.exe" \
         "$root/build/win32/cli/ondrel6.exe"
fi
[ $# -eq 4 ] || { echo "usage: package-win32.sh [--check] OUT.zip PLUGIN COMMAND64 COMMAND32" >&2; exit 2; }
out=$1
files=("$2" "$3" "$4")
# The name each file has in the zip, and the kind of PE file it must be.
names=(ondrel6a.auf ondrel6.exe ondrel6-32.exe)
machines=(014c 8664 014c)  # i386, x86-64
command -v zip >/dev/null || { echo "package-win32: zip is not installed (apt-get install zip)" >&2; exit 1; }

# The machine field of a PE file's header: 014c for 32-bit x86, 8664 for x86-64; empty if not PE.
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$at" ] && [ "$(od -An -tx1 -j"$at" -N4 "$1" 2>/dev/null | tr -d ' ')" = 50450000 ] || return 0
  od -An -tx1 -j$((at + 4)) -N2 "$1" | awk '{ print $2 $1 }'
}
for i in 0 1 2; do
  f=${files[$i]}
  [ -f "$f" ] || { echo "package-win32: missing file: $f (build the win32 and win64 presets)" >&2; exit 1; }
  m=$(pe_machine "$f")
  [ "$m" = "${machines[$i]}" ] || {
    echo "package-win32: $f is not a $( [ "${machines[$i]}" = 8664 ] && echo 64 || echo 32 )-bit Windows file" \
         "(machine ${m:-none}), so it cannot be ${names[$i]}" >&2
    exit 1
  }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/ondrel6"
for i in 0 1 2; do
  cp "${files[$i]}" "$stage/ondrel6/${names[$i]}"
done
# The versions the read-mes name: the command's (the project's) and the plug-in's own.
version=$(sed -n 's/^project(ondrel6 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
filter_version=$(sed -n 's|^// version \(.*\) by .*|\1|p' "$root/src/host/texts.cpp")
[ -n "$version" ] && [ -n "$filter_version" ] ||
  { echo "package-win32: the versions are not found in CMakeLists.txt and src/host/texts.cpp" >&2; exit 1; }
for lang in en ja; do
  { printf '\xEF\xBB\xBF'; sed -e "s/@VERSION@/$version/g" -e "s/@FILTER_VERSION@/$filter_version/g" -e 's/$/\r/' \
      "$root/packaging/readme-$lang.txt"; } >"$stage/ondrel6/readme-$lang.txt"
done
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out"
(cd "$stage" && zip -q -X -r "$out" ondrel6)

if [ $check = yes ]; then
  listing=$(zip -sf "$out")
  for name in "${names[@]}" readme-en.txt readme-ja.txt; do
    grep -q "ondrel6/$name\$" <<<"$listing" ||
      { echo "package-win32: $name is not in $out" >&2; echo "$listing" >&2; exit 1; }
  done
  for i in 0 1 2; do
    unzip -p "$out" "ondrel6/${names[$i]}" | cmp -s - "${files[$i]}" ||
      { echo "package-win32: ondrel6/${names[$i]} in $out is not ${files[$i]}" >&2; exit 1; }
  done
  for lang in en ja; do
    text=$(unzip -p "$out" "ondrel6/readme-$lang.txt")
    grep -q "ondrel6.exe $version" <<<"$text" && grep -q "Ondrel6a $filter_version" <<<"$text" && ! grep -q @ <<<"$text" ||
      { echo "package-win32: readme-$lang.txt does not name the versions $version and $filter_version" >&2; exit 1; }
    # Each read-me says what each file of the zip is.
    for name in "${names[@]}"; do
      grep -q "^  $name " <<<"$text" || { echo "package-win32: readme-$lang.txt does not list $name" >&2; exit 1; }
    done
  done
  held=$(sed -n 's|^  ondrel6/\(.\)|\1|p' <<<"$listing")
  echo "package-win32: $out holds $(wc -l <<<"$held") files: $(tr '\n' ' ' <<<"$held")"
fi
echo "package-win32: $out ($(du -k "$out" | cut -f1) kB)"
