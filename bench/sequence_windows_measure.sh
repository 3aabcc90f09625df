#!/usr/bin/env bash
# bench/sequence_windows_measure.sh [BUILD] [STEPS] [DWELL_MS] [IDLE_S]: a list on the D2XX
# bridge: the Windows build's `zdroj-ctl.exe serve` under wine with the stand-in FTD2XX.DLL beside
# it (BUILD default: build-windows, after ./dev.sh windows), STEPS (default 1000) steps of
# DWELL_MS (default 250), each a different setting, started and read over SCPI
# (bench/sequence_windows_measure.py): each step's lateness as the program tells it
# (LIST:STEP:STAR?) and at the stand-in's FT_Write, the last step's drift, the gaps between the
# stand-in's FT_GetModemStatus calls meanwhile, and the CPU of the program and of the prefix's
# wineserver against IDLE_S (default 20) seconds of the idle service before it.
# Runs in a private wine prefix on an Xvfb of its own (tests/windows/smoke/wine_start.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
steps=${2:-1000}
dwell=${3:-250}
idle=${4:-20}
work=$(mktemp -d)
state=$work/wine
serve=
cleanup() {
  if [ -n "$serve" ]; then
    kill "$serve" 2>/dev/null || true
    wait "$serve" 2>/dev/null || true
  fi
  "$root/tests/windows/smoke/wine_stop.sh" "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/tests/windows/smoke/wine_start.sh" "$state" >/dev/null
# shellcheck source=/dev/null
. "$state/environment"
export HOME=$work LC_ALL=C.UTF-8
# The stand-in beside the program (the one place besides the system folder it loads the driver
# from), in a copy of the folder of links.
cp -rs "$build/zdroj-0.1.0-windows" "$work/folder"
cp "$build/tests/windows/ftd2xx_standin/FTD2XX.DLL" "$work/folder/"
export ZDROJ_STANDIN_CONTROL="Z:$work/control" ZDROJ_STANDIN_LOG="Z:$work/standin.log"
echo "devices=Power Supply/ZD000001" >"$work/control"
wine "$work/folder/zdroj-ctl.exe" serve --listen 127.0.0.1:0 </dev/null >/dev/null \
  2>"$work/serve.err" &
serve=$!
port=
for ((i = 0; i < 600; i++)); do
  port=$(grep -aoE 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' "$work/serve.err" | sed 's/.*://' ||
         true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "serve never told its port: $(cat "$work/serve.err")" >&2; exit 1; }
/usr/bin/python3 "$root/bench/sequence_windows_measure.py" "$port" "$work/standin.log" "$serve" \
  "$WINEPREFIX" "$steps" "$dwell" "$idle"
