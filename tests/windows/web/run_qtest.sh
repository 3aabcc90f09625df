#!/usr/bin/env bash
# run_qtest.sh PROGRAM DLL_FOLDER...: a Qt Test program under the suite's wine, the folders on its
# Windows path; passes when the program does.
. "$(dirname "$0")/../smoke/wine_session.sh"
program=$1
shift
path=
for dll_folder in "$@"; do path="${path:+$path;}Z:$dll_folder"; done
export WINEPATH="$path"
# Qt Test's own output does not reach wine's standard output: into a file instead.
status=0
timeout 240 wine "$program" -o "Z:$work/out,txt" >/dev/null 2>&1 || status=$?
touch "$work/out"
unix_lines "$work/out"
cat "$work/out"
check "$(basename "$program") passed ($status; $(grep -E '^(FAIL|Totals)' "$work/out" | tr '\n' ' '))" \
  test "$status" -eq 0
finish
