#!/bin/sh
# Runs one case of a Windows test program under wine:
#   run_under_wine.sh WINE PREFIX DLL_FOLDER PROGRAM CASE
# PREFIX is the wine prefix, made once and shared by the cases (made under a lock, since ctest
# runs them side by side); DLL_FOLDER goes on the Windows path ("" for none). The case gets a
# fresh folder of its own for its files, removed afterwards.
set -eu
wine=$1 prefix=$2 dlls=$3 program=$4 case=$5

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A console program: no display, so wine never waits for one.
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then "$wine" wineboot -i >/dev/null 2>&1; fi
) 9>"$prefix.lock"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
if [ -n "$dlls" ]; then
    export WINEPATH="Z:$dlls"
else
    unset WINEPATH
fi
"$wine" "$program" "$case" "Z:$folder"
