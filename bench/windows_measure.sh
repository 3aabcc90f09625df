#!/usr/bin/env bash
# bench/windows_measure.sh [BUILD]  the Windows build under wine (BUILD default: build-windows):
# (1) start-up of zdroj-demo.exe next to the bare window built the same way (bench/windows/),
#     alternately, ZDROJ_MEASURE_RUNS of each (default 9): the window seen by its caption
#     (xdotool, polled), then its first paint (its pixels no longer the unpainted black, polled
#     with ImageMagick's import). window_watch's root-wide DAMAGE latches onto wine's own helper
#     windows, so this looks only at the window with the program's caption.
# (2) a setting's timing as the stand-in FTD2XX.DLL logs it: `zdroj-ctl.exe set` on the
#     stand-in, ZDROJ_SETTINGS times (default 12), first byte written to second echo read.
# (3) CTS to red on the page: zdroj-ctl.exe serve --http on the stand-in, one headless Chromium
#     page on Linux, ZDROJ_TRIPS trips (default 50) raised through the stand-in's control file
#     (bench/windows_page_measure.py).
# Runs in a private wine prefix on an Xvfb of its own (tests/windows/smoke/wine_start.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
folder=$build/zdroj-0.1.0-windows
runs=${ZDROJ_MEASURE_RUNS:-9}
settings=${ZDROJ_SETTINGS:-12}
trips=${ZDROJ_TRIPS:-50}
work=$(mktemp -d)
state=$work/wine
cleanup() {
  "$root/tests/windows/smoke/wine_stop.sh" "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/tests/windows/smoke/wine_start.sh" "$state" >/dev/null
# shellcheck source=/dev/null
. "$state/environment"
export HOME=$work LC_ALL=C.UTF-8
echo 'pcm.!default { type null }' >"$work/.asoundrc"
# A wineserver that stays between the starts: otherwise each start would also time its start.
wineserver -p
# The bare window from a copy of the folder, so that it finds the same Qt, plugins and qt.conf.
cp -r "$folder" "$work/folder"
cp "$build/bench/windows/bare_window.exe" "$work/folder/"
# A first start of each, not counted: wine's own start-up of a prefix's first program.
now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }

# start_once EXE CAPTION: prints "MAP PAINT" in ms from just before the start.
start_once() {
  local exe=$1 caption=$2 t0 id="" tmap tpaint="" pid mean i
  t0=$(now)
  wine "$work/folder/$exe" </dev/null >/dev/null 2>&1 &
  pid=$!
  for ((i = 0; i < 3000; i++)); do
    id=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
  done
  tmap=$(now)
  for ((i = 0; i < 500; i++)); do
    mean=$(import -window "$id" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null || echo 0)
    if awk -v m="$mean" 'BEGIN { exit !(m > 0.05) }'; then tpaint=$(now); break; fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(ms "$t0" "$tmap") $(ms "$t0" "${tpaint:-$t0}")"
}
# A regular expression, as xdotool takes it.
demo_caption="Laboratorní zdroj 0-24V a 0-2A \\(simulovaný zdroj\\)"
bare_caption="bare window"
start_once zdroj-demo.exe "$demo_caption" >/dev/null
start_once bare_window.exe "$bare_caption" >/dev/null
: >"$work/demo" && : >"$work/bare"
for ((r = 0; r < runs; r++)); do
  start_once zdroj-demo.exe "$demo_caption" >>"$work/demo"
  start_once bare_window.exe "$bare_caption" >>"$work/bare"
done
stats() {  # stats FILE COLUMN: minimum / median / maximum
  cut -d' ' -f"$2" "$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%7.1f / %7.1f / %7.1f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}
echo "start-up under wine [ms], $runs runs of each, alternating: minimum / median / maximum"
echo "  zdroj-demo.exe, window seen   $(stats "$work/demo" 1)"
echo "  bare window,    window seen   $(stats "$work/bare" 1)"
echo "  zdroj-demo.exe, first paint   $(stats "$work/demo" 2)"
echo "  bare window,    first paint   $(stats "$work/bare" 2)"
echo "  (per run, seen/paint: demo $(tr '\n' ',' <"$work/demo") bare $(tr '\n' ',' <"$work/bare"))"

# (2) The stand-in beside the programs (the one place besides the system folder that they load the
# driver from), in a copy of the folder of links; each setting a fresh log.
cp -rs "$folder" "$work/folder"
cp "$build/tests/windows/ftd2xx_standin/FTD2XX.DLL" "$work/folder/"
folder=$work/folder
export ZDROJ_STANDIN_CONTROL="Z:$work/control"
echo "devices=Power Supply/ZD000001" >"$work/control"
values=("12.3 1.5" "5 0.8")
: >"$work/settings"
for ((s = 0; s < settings; s++)); do
  export ZDROJ_STANDIN_LOG="Z:$work/standin.$s.log"
  # shellcheck disable=SC2086
  timeout 60 wine "$folder/zdroj-ctl.exe" set ${values[s % 2]} </dev/null >/dev/null 2>&1
  # The setting's two bytes are the writes after the two start-up bytes (f1, 00).
  awk '/ FT_Write / { w++; if (w == 3) first = $1 }
       / FT_Read / && w == 4 && !done { print $1 - first; done = 1 }' \
    "$work/standin.$s.log" >>"$work/settings"
done
echo "a setting on the stand-in, first byte written to second echo read [ms], $settings settings:"
echo "  minimum / median / maximum $(stats "$work/settings" 1)"
echo "  (each: $(tr '\n' ' ' <"$work/settings"))"

# (3) The page of serve on the stand-in; SCPI on a free port too, as serve always listens.
export ZDROJ_STANDIN_LOG="Z:$work/page.log"
echo "devices=Power Supply/ZD000001" >"$work/control"
wine "$folder/zdroj-ctl.exe" serve --listen 127.0.0.1:0 --http 127.0.0.1:0 </dev/null \
  >/dev/null 2>"$work/serve.err" &
serve=$!
http=
for ((i = 0; i < 600; i++)); do
  http=$(grep -aoE 'http://127\.0\.0\.1:[0-9]+' "$work/serve.err" | head -n1 | sed 's/.*://' ||
         true)
  [ -n "$http" ] && break
  sleep 0.1
done
echo "CTS to red on the page, zdroj-ctl.exe serve --http on the stand-in, $trips trips:"
if [ -n "$http" ]; then
  /usr/bin/python3 "$root/bench/windows_page_measure.py" "$http" "$work/control" "$trips"
  # The poll's period as the stand-in saw it meanwhile.
  grep ' FT_GetModemStatus ' "$work/page.log" | awk 'NR > 1 { print $1 - last } { last = $1 }' |
    sort -g >"$work/gaps"
  echo "  the stand-in's gaps between polls [ms]: minimum / median / maximum $(stats "$work/gaps" 1)"
else
  echo "  serve never told its page: $(cat "$work/serve.err")"
fi
kill "$serve" 2>/dev/null || true
wait "$serve" 2>/dev/null || true
