#!/usr/bin/env bash
# Makes dist/ondrel6-win32.zip: ondrel6a.auf, ondrel6.exe and the read-me files in English and
# Japanese (UTF-8 with a byte-order mark and CR LF line ends, as Windows editors expect).
#
#   scripts/package-win32.sh                      builds the win32 preset, then packages it
#   scripts/package-win32.sh OUT.zip FILE...      packages the given files (the build's target)
#   scripts/package-win32.sh --check OUT.zip FILE...   the same, then checks the archive
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=no
if [ "${1:-}" = --check ]; then
  check=yes
  shift
fi
if [ $# -eq 0 ]; then
  # On its own, on a fresh machine: the cross compiler, wine, zip and the rest first.
  "$root/scripts/setup.sh"
  cd "$root"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "${JOBS:-$(nproc)}" --target ondrel6a ondrel6
  out=$root/dist/ondrel6-win32.zip
  files=("$(find "$root/build/win32" -name ondrel6a.auf -print -quit)" "$(find "$root/build/win32" -name ondrel6.exe -print -quit)")
else
  out=$1
  shift
  files=("$@")
fi
command -v zip >/dev/null || { echo "package-win32: zip is not installed (apt-get install zip)" >&2; exit 1; }
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "package-win32: missing file: ${f:-(not built)}" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/ondrel6"
cp "${files[@]}" "$stage/ondrel6/"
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
  for name in "${files[@]}" readme-en.txt readme-ja.txt; do
    grep -q "ondrel6/$(basename "$name")\$" <<<"$listing" ||
      { echo "package-win32: $(basename "$name") is not in $out" >&2; echo "$listing" >&2; exit 1; }
  done
  for lang in en ja; do
    text=$(unzip -p "$out" "ondrel6/readme-$lang.txt")
    grep -q "ondrel6.exe $version" <<<"$text" && grep -q "Ondrel6a $filter_version" <<<"$text" && ! grep -q @ <<<"$text" ||
      { echo "package-win32: readme-$lang.txt does not name the versions $version and $filter_version" >&2; exit 1; }
  done
fi
echo "package-win32: $out ($(du -k "$out" | cut -f1) kB)"
