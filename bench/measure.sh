#!/usr/bin/env bash
# bench/measure.sh [BUILD]       start-up (to the first map and the first paint), memory and idle
#                                CPU of zdroj-demo next to a bare Qt window with one 100 ms timer,
#                                in the same run; prints a table. ZDROJ_MEASURE_RUNS start-ups of
#                                each (default 11, alternating).
# bench/measure.sh soak [BUILD]  ten minutes of zdroj-demo with a fuse trip every 10 s, driven
#                                with xdotool; prints resident memory minute by minute.
# BUILD is a build folder (default: build). Everything runs on an Xvfb server of its own, without
# a window manager, so the programs' windows are the root's own children.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --on-xvfb ]; then
  exec "$root/tests/support/with-xvfb.sh" "$0" --on-xvfb "$@"
fi
shift
mode=measure
if [ "${1:-}" = soak ]; then
  mode=soak
  shift
fi
build=$(cd "${1:-$root/build}" && pwd)
demo=$build/zdroj-demo
bare=$build/bench/bare_window
watch=$build/bench/window_watch
for program in "$demo" "$bare" "$watch"; do
  [ -x "$program" ] || { echo "missing $program: build the folder first" >&2; exit 1; }
done
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# CPU time of all the process's threads, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { print sum }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "$mode" = measure ]; then
  runs=${ZDROJ_MEASURE_RUNS:-11}
  [ "$runs" -ge 10 ] || { echo "ZDROJ_MEASURE_RUNS: at least 10" >&2; exit 2; }
  # Start-up, alternating the two programs so that both see the same machine. Each line: the
  # milliseconds to the first map and to the first paint.
  : >"$XDG_RUNTIME_DIR/demo" && : >"$XDG_RUNTIME_DIR/bare"
  for _ in $(seq "$runs"); do
    "$watch" "$demo" >>"$XDG_RUNTIME_DIR/demo" 2>/dev/null
    "$watch" "$bare" >>"$XDG_RUNTIME_DIR/bare" 2>/dev/null
  done
  spread() {  # FILE COLUMN: minimum, median and maximum
    local values
    values=$(awk -v c="$2" '{ print $c }' "$1")
    echo "$(sort -n <<<"$values" | head -n1) $(median <<<"$values") $(sort -n <<<"$values" | tail -n1)"
  }
  read -r map_demo_min start_demo map_demo_max <<<"$(spread "$XDG_RUNTIME_DIR/demo" 1)"
  read -r map_bare_min start_bare map_bare_max <<<"$(spread "$XDG_RUNTIME_DIR/bare" 1)"
  read -r paint_demo_min paint_demo paint_demo_max <<<"$(spread "$XDG_RUNTIME_DIR/demo" 2)"
  read -r paint_bare_min paint_bare paint_bare_max <<<"$(spread "$XDG_RUNTIME_DIR/bare" 2)"
  echo "start-up [ms], $runs runs of each, alternating: minimum / median / maximum"
  printf "  %-28s %5.1f / %5.1f / %5.1f\n" \
    "zdroj-demo, first map" "$map_demo_min" "$start_demo" "$map_demo_max" \
    "bare window, first map" "$map_bare_min" "$start_bare" "$map_bare_max" \
    "zdroj-demo, first paint" "$paint_demo_min" "$paint_demo" "$paint_demo_max" \
    "bare window, first paint" "$paint_bare_min" "$paint_bare" "$paint_bare_max"
  echo

  # Memory and idle CPU, both programs running side by side.
  "$demo" 2>/dev/null &
  demo_pid=$!
  started+=("$demo_pid")
  "$bare" 2>/dev/null &
  bare_pid=$!
  started+=("$bare_pid")
  sleep 10
  rss_demo=$(rss_kb "$demo_pid")
  rss_bare=$(rss_kb "$bare_pid")
  cpu0_demo=$(cpu_ns "$demo_pid")
  cpu0_bare=$(cpu_ns "$bare_pid")
  sleep 20
  cpu_demo=$(($(cpu_ns "$demo_pid") - cpu0_demo))
  cpu_bare=$(($(cpu_ns "$bare_pid") - cpu0_bare))

  awk -v sd="$start_demo" -v sb="$start_bare" -v pd="$paint_demo" -v pb="$paint_bare" \
      -v md="$rss_demo" -v mb="$rss_bare" -v cd="$cpu_demo" -v cb="$cpu_bare" -v runs="$runs" 'BEGIN {
    verdict = "%-34s %10.1f %11.1f %7.2f   %-28s %s\n"
    printf "%-34s %10s %11s %7s   %-28s %s\n", "", "zdroj-demo", "bare window", "ratio", "aim", ""
    aim = sb + 110
    printf verdict, "start-up to first map [ms]", sd, sb, sd / sb,
           sprintf("<= bare + 100 + 10 = %.1f", aim), (sd <= aim ? "met" : "MISSED")
    aim = pb + 110
    printf verdict, "start-up to first paint [ms]", pd, pb, pd / pb,
           sprintf("<= bare + 100 + 10 = %.1f", aim), (pd <= aim ? "met" : "MISSED")
    aim = mb / 1024 + 15
    printf verdict, "resident memory after 10 s [MB]", md / 1024, mb / 1024, md / mb,
           sprintf("<= bare + 15 = %.1f", aim), (md / 1024 <= aim ? "met" : "MISSED")
    aim = 1.5 * cb / 1e6
    printf verdict, "CPU over 20 s idle [ms]", cd / 1e6, cb / 1e6, (cb > 0 ? cd / cb : 0),
           sprintf("<= 1.5 x bare = %.1f", aim), (cd / 1e6 <= aim ? "met" : "MISSED")
    printf "(start-up: medians of %d runs each; CPU: all threads, from /proc schedstat)\n", runs
  }'
  exit 0
fi

# Soak: the simulated supply trips its fuse when the voltage code exceeds the current-limit code.
# The current bar stays at 0; every 10 s the voltage bar goes to its end and "Nastavit" is
# pressed (the fuse trips and the alarm repeats), 5 s later it goes back to 0 and is set again.
minutes=${ZDROJ_SOAK_MINUTES:-10}
"$demo" 2>/dev/null &
demo_pid=$!
started+=("$demo_pid")
window=$(xdotool search --sync --onlyvisible --pid "$demo_pid" | head -n1)
# Places inside the window's client area, from the window's layout.
bar_volt=(300 440)
button=(296 368)
indicator=(308 196)
set_voltage_end() {  # Home or End
  xdotool mousemove --window "$window" "${bar_volt[@]}" click 1 key "$1"
  xdotool mousemove --window "$window" "${button[@]}" click 1
}
indicator_colour() {
  import -window "$window" -crop "1x1+${indicator[0]}+${indicator[1]}" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-F]\{6\}' | head -n1
}
trips=0
red_seen=0
begin=$(date +%s)
echo "minute  resident memory [kB]"
for minute in $(seq "$minutes"); do
  for _ in $(seq 6); do
    set_voltage_end End
    trips=$((trips + 1))
    sleep 1
    [ "$(indicator_colour)" = "#FF0000" ] && red_seen=$((red_seen + 1))
    sleep 4
    set_voltage_end Home
    sleep 5
  done
  rss=$(rss_kb "$demo_pid")
  [ "$minute" -eq 1 ] && first=$rss
  echo "$minute       $rss"
done
last=$rss
echo "trips: $trips, indicator seen red after $red_seen of them, $(($(date +%s) - begin)) s"
awk -v f="$first" -v l="$last" 'BEGIN {
  growth = (l - f) / 1024
  printf "growth from minute 1 to the last: %.2f MB (aim <= 2 MB): %s\n", growth,
         (growth <= 2 ? "met" : "MISSED")
}'
