#!/usr/bin/env bash
# ondrel6.exe under wine against the Linux ondrel6: the same output bytes for small Y4M clips,
# from a file, with non-default controls, through pipes, and over an existing output file.
#   compare_command.sh ONDREL6.exe LINUX_ONDREL6 LINUX_SCENARIO_RUNNER WORKDIR
set -u
exe=$1 linux=$2 runner=$3 work=$4
wine=${WINE:-wine}
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
stop() { echo "FAIL: $*" >&2; exit 1; }

for f in "$linux" "$runner"; do
  [ -x "$f" ] || stop "$f is missing; build the Linux side with 'cmake -S . -B build/win32-linux &&" \
                      "cmake --build build/win32-linux --target ondrel6 ondrel6_scenarios' (scripts/test-win32.sh does)"
done
mkdir -p "$work" && cd "$work" || stop "cannot use $work"
rm -f ./*.y4m
"$runner" --write-y4m small.y4m 176 144 8 || stop "cannot write small.y4m"
"$runner" --write-y4m fields.y4m 320 240 6 interlaced || stop "cannot write fields.y4m"
"$runner" --write-y4m long.y4m 176 144 40 || stop "cannot write long.y4m"

# NAME INPUT OPTIONS...: file to file on both sides.
case_file() {
  local name=$1 in=$2
  shift 2
  "$linux" --quiet "$@" "$in" -o "$name.linux.y4m" || { fail "$name: Linux ondrel6 failed (exit $?)"; return; }
  "$wine" "$exe" --quiet "$@" "$in" -o "$name.win32.y4m" </dev/null || { fail "$name: ondrel6.exe failed (exit $?)"; return; }
  cmp "$name.linux.y4m" "$name.win32.y4m" >&2 || fail "$name: ondrel6.exe and ondrel6 differ"
}

case_file defaults small.y4m
case_file controls fields.y4m --tempra 20 --spat-l 40 --spat-h 10 --rounding 2 --no-anime --mosquito-nr --threads 3
case_file whole_frames fields.y4m --no-field --no-mpeg-nr --rounding 0 --threads 12
# A range of a seekable file, with the neighbours outside it.
case_file segment fields.y4m --frames 2:4 --mosquito-nr
# Several filter instances at once, from a file and from a pipe, against one instance.
case_file jobs long.y4m --jobs 3 --rounding 2 --mosquito-nr
"$linux" --quiet --jobs 1 - -o - <long.y4m >jobs_pipe.linux.y4m || fail "jobs from a pipe: Linux ondrel6 failed (exit $?)"
"$wine" "$exe" --quiet --jobs 3 - -o - <long.y4m >jobs_pipe.win32.y4m || fail "jobs from a pipe: ondrel6.exe failed (exit $?)"
cmp jobs_pipe.linux.y4m jobs_pipe.win32.y4m >&2 || fail "jobs from a pipe: ondrel6.exe --jobs 3 and ondrel6 --jobs 1 differ"
# Writing over an existing file replaces it.
"$wine" "$exe" --quiet fields.y4m -o defaults.win32.y4m </dev/null || fail "replace: ondrel6.exe failed (exit $?)"
"$linux" --quiet fields.y4m -o replace.linux.y4m || fail "replace: Linux ondrel6 failed"
cmp defaults.win32.y4m replace.linux.y4m >&2 || fail "replace: the existing output file was not replaced"

# An output path with Windows separators, into another folder.
mkdir -p sub
rm -f sub/*.y4m
"$wine" "$exe" --quiet small.y4m -o 'sub\backslash.win32.y4m' </dev/null || fail "backslash path: ondrel6.exe failed (exit $?)"
cmp defaults.linux.y4m sub/backslash.win32.y4m >&2 || fail "backslash path: ondrel6.exe did not write sub\\backslash.win32.y4m"
[ "$(ls -A sub)" = backslash.win32.y4m ] || fail "backslash path: files left in sub: $(ls -A sub | tr '\n' ' ')"

# Standard input to standard output: binary, no line-end translation.
"$linux" --quiet - -o - <small.y4m >pipe.linux.y4m || fail "pipe: Linux ondrel6 failed (exit $?)"
"$wine" "$exe" --quiet - -o - <small.y4m >pipe.win32.y4m || fail "pipe: ondrel6.exe failed (exit $?)"
cmp pipe.linux.y4m pipe.win32.y4m >&2 || fail "pipe: ondrel6.exe and ondrel6 differ"

# A file that does not exist: the same exit status, no output file.
"$wine" "$exe" --quiet missing.y4m -o missing.win32.y4m </dev/null 2>missing.err
rc=$?
"$linux" --quiet missing.y4m -o missing.linux.y4m 2>/dev/null
lrc=$?
[ $rc -eq $lrc ] && [ $rc -ne 0 ] || fail "missing input: ondrel6.exe exits $rc, ondrel6 $lrc"
[ -e missing.win32.y4m ] && fail "missing input: ondrel6.exe left an output file"

[ $fails -eq 0 ] || exit 1
echo "ok: ondrel6.exe and ondrel6 agree on $(ls ./*.linux.y4m | wc -l) outputs"
