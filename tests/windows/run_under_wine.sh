#!/bin/sh
# Runs one case of a Windows test program under wine:
#   run_under_wine.sh WINE PREFIX STANDIN_FOLDER PLACE PROGRAM CASE
# PREFIX is the wine prefix, made once and shared by the cases (made under a lock, since ctest
# runs them side by side). The case gets a fresh folder of its own for its files, removed
# afterwards, and runs a copy of PROGRAM there. PLACE says where the stand-in FTD2XX.DLL of
# STANDIN_FOLDER is: "beside" the copy, where the program loads its driver from, or "elsewhere":
# in the working folder and on the Windows path, where it must not.
set -eu
wine=$1 prefix=$2 standin=$3 place=$4 program=$5 case=$6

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
mkdir "$folder/program" "$folder/elsewhere"
cp "$program" "$folder/program/"
unset WINEPATH
case $place in
    beside) cp "$standin/FTD2XX.DLL" "$folder/program/" ;;
    elsewhere)
        cp "$standin/FTD2XX.DLL" "$folder/elsewhere/"
        export WINEPATH="Z:$folder/elsewhere"
        ;;
    *) echo "run_under_wine.sh: PLACE is beside or elsewhere, not $place" >&2; exit 2 ;;
esac
cd "$folder/elsewhere"
"$wine" "$folder/program/$(basename "$program")" "$case" "Z:$folder"
