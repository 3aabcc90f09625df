#!/usr/bin/env bash
# bench/measure.sh [BUILD]       start-up (to the first map and the first paint), memory and idle
#                                CPU of zdroj-demo next to a bare Qt window with one 100 ms timer,
#                                in the same run; prints a table. ZDROJ_MEASURE_RUNS start-ups of
#                                each (default 11, alternating).
#                                Memory, CPU and wake-ups are medians of ZDROJ_IDLE_ROUNDS rounds
#                                (default 10) of both programs side by side.
# bench/measure.sh idle [BUILD]  those idle rounds alone, with each round's figures.
# bench/measure.sh soak [BUILD]  ten minutes of zdroj-demo with a fuse trip every 10 s, driven
#                                with xdotool, on a sound server of its own whose sink is
#                                recorded; prints resident memory minute by minute, the tones
#                                heard per trip, and idle CPU after the trips next to a bare window.
# bench/measure.sh linking [BUILD]
#                                start-up of the bare window linked with Qt Multimedia next to
#                                the bare window: what linking the sound output in would cost.
# bench/measure.sh wakeups [BUILD]
#                                the wake-ups of zdroj-ctl's watch between its polls, with no
#                                display (bench/ctl_wakeups.sh).
# bench/measure.sh scpi [BUILD]  zdroj-ctl --demo serve from its clients: VOLT? round trips
#                                through PyVISA next to a minimal SCPI answerer, a setting's time
#                                to *OPC?, the poll's period under four busy clients,
#                                and the system calls per VOLT? under strace
#                                (bench/scpi_measure.py; no display).
# bench/measure.sh metrics [BUILD]
#                                the time of a /metrics scrape of zdroj-ctl --demo serve --http
#                                from its client, next to a request with no route
#                                (bench/metrics_measure.py; no display).
# bench/measure.sh web [BUILD]   the web page from its clients: CTS to the red light over 50
#                                trips, 32 pages and 4 SCPI clients (CPU, memory, the poll's
#                                gaps), the page's weight, a pushed change's age on a page with
#                                a full day's history (bench/web_measure.py; no display).
# bench/measure.sh mqtt [BUILD]  the MQTT front-end on Debian's mosquitto: CTS to the state
#                                message at mosquitto_sub, the poll's gaps with the broker
#                                stopped for 30 s, 20 instances' memory and CPU with and without
#                                --mqtt, the connection's cost to the loop (bench/mqtt_measure.py;
#                                no display).
# bench/measure.sh http [ZDROJ_CTL...]
#                                the page's HTTP service: memory under requests sent back to
#                                back and never read, /metrics requests a second; for each
#                                zdroj-ctl given, e.g. another build's beside this one
#                                (bench/http_measure.py; no display).
# bench/measure.sh windows [BUILD-WINDOWS]
#                                the Windows build under wine: zdroj-demo.exe's start-up next to
#                                the bare window built the same way, a setting's timing in the
#                                stand-in FTD2XX.DLL's log, CTS to the red light on the page of
#                                zdroj-ctl.exe serve (bench/windows_measure.sh).
# BUILD is a build folder (default: build). Everything else runs on an Xvfb server of its own,
# without a window manager, so the programs' windows are the root's own children.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = wakeups ]; then
  shift
  exec "$root/bench/ctl_wakeups.sh" "$@"
fi

if [ "${1:-}" = windows ]; then
  shift
  exec "$root/bench/windows_measure.sh" "$@"
fi

if [ "${1:-}" = metrics ]; then
  exec /usr/bin/python3 "$root/bench/metrics_measure.py" "${2:-$root/build}"
fi

if [ "${1:-}" = http ]; then
  shift
  [ $# -gt 0 ] || set -- "$root/build/zdroj-ctl"
  exec /usr/bin/python3 "$root/bench/http_measure.py" "$@"
fi

if [ "${1:-}" = web ]; then
  exec /usr/bin/python3 "$root/bench/web_measure.py" "${2:-$root/build}"
fi

if [ "${1:-}" = scpi ]; then
  exec /usr/bin/python3 "$root/bench/scpi_measure.py" "${2:-$root/build}"
fi

if [ "${1:-}" = mqtt ]; then
  exec /usr/bin/python3 "$root/bench/mqtt_measure.py" "${2:-$root/build}"
fi

if [ "${1:-}" != --on-xvfb ]; then
  exec "$root/tests/support/with-xvfb.sh" "$0" --on-xvfb "$@"
fi
shift
mode=measure
if [ "${1:-}" = linking ]; then
  mode=linking
  shift
elif [ "${1:-}" = idle ]; then
  mode=idle
  shift
elif [ "${1:-}" = soak ]; then
  # The soak's alarm plays on a private PulseAudio server, as in the tests.
  [ -n "${ZDROJ_ALARM_MONITOR:-}" ] || exec "$root/tests/monitoring/alarm_sound_test.sh" "$0" --on-xvfb "$@"
  mode=soak
  shift
fi
build=$(cd "${1:-$root/build}" && pwd)
demo=$build/zdroj-demo
bare=$build/bench/bare_window
watch=$build/bench/window_watch
count_tones=$build/bench/count_tones
for program in "$demo" "$bare" "$watch" "$count_tones"; do
  [ -x "$program" ] || { echo "missing $program: build the folder first" >&2; exit 1; }
done
work=$(mktemp -d)
# Without a sound server of its own, the measurement keeps the user's away from the programs.
[ "$mode" = soak ] || export XDG_RUNTIME_DIR=$work
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# CPU time of all the process's threads, in nanoseconds.
# CPU time of the process's threads, in nanoseconds: a "thread time" line each; and the time
# spent since such a snapshot by the threads running now (a thread that ended takes its time
# with it, which a plain sum would count as time given back).
cpu_threads() {
  for stat in /proc/"$1"/task/*/schedstat; do
    task=${stat%/schedstat}
    echo "${task##*/} $(cut -d' ' -f1 "$stat" 2>/dev/null)"
  done
}
cpu_since() {
  cpu_threads "$1" | awk -v before="$2" 'BEGIN {
    n = split(before, lines, "\n")
    for (i = 1; i <= n; i++) { split(lines[i], f, " "); then[f[1]] = f[2] }
  } $2 != "" { sum += $2 - ($1 in then ? then[$1] : 0) } END { printf "%.0f\n", sum }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -n | awk '{ v[NR] = $1 } END { printf "min %.1f median %.1f max %.1f", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }'; }

# Voluntary context switches of the process's threads, "TID COUNT" a line; and those since such
# a snapshot by the threads running now: how often its threads went to sleep and were woken.
switches() {
  for status in /proc/"$1"/task/*/status; do
    task=${status%/status}
    awk -v tid="${task##*/}" '/^voluntary_ctxt_switches/ { print tid, $2 }' "$status" 2>/dev/null
  done
}
switches_since() {
  switches "$1" | awk -v before="$2" 'BEGIN {
    n = split(before, lines, "\n")
    for (i = 1; i <= n; i++) { split(lines[i], f, " "); then[f[1]] = f[2] }
  } $2 != "" { sum += $2 - ($1 in then ? then[$1] : 0) } END { printf "%d\n", sum }'
}
# Idle rounds: each starts both programs side by side, takes their resident memory after 10 s,
# then their CPU time and wake-ups over the next 20 s, and ends them. Each round's figures go to
# $work/idle ("RSS-demo RSS-bare CPU-demo CPU-bare WAKE-demo WAKE-bare", kB, ns, switches);
# sets the medians rss_demo, rss_bare, cpu_demo, cpu_bare, wake_demo, wake_bare and rounds.
idle_rounds() {
  rounds=${ZDROJ_IDLE_ROUNDS:-10}
  [ "$rounds" -ge 10 ] || { echo "ZDROJ_IDLE_ROUNDS: at least 10" >&2; exit 2; }
  : >"$work/idle"
  echo "idle, $rounds rounds side by side (load average $(cut -d' ' -f1 /proc/loadavg) at the start):"
  echo "  round  memory [MB] demo / bare   CPU over 20 s [ms] demo / bare (ratio)   wake-ups demo / bare (ratio)"
  for round in $(seq "$rounds"); do
    "$demo" 2>/dev/null &
    local demo_pid=$!
    started+=("$demo_pid")
    "$bare" 2>/dev/null &
    local bare_pid=$!
    started+=("$bare_pid")
    sleep 10
    local rss_d rss_b cpu0_d cpu0_b wake0_d wake0_b
    rss_d=$(rss_kb "$demo_pid")
    rss_b=$(rss_kb "$bare_pid")
    cpu0_d=$(cpu_threads "$demo_pid")
    cpu0_b=$(cpu_threads "$bare_pid")
    wake0_d=$(switches "$demo_pid")
    wake0_b=$(switches "$bare_pid")
    sleep 20
    local line
    line="$rss_d $rss_b $(cpu_since "$demo_pid" "$cpu0_d") $(cpu_since "$bare_pid" "$cpu0_b")"
    line="$line $(switches_since "$demo_pid" "$wake0_d") $(switches_since "$bare_pid" "$wake0_b")"
    kill "$demo_pid" "$bare_pid"
    wait "$demo_pid" "$bare_pid" 2>/dev/null || true
    echo "$line" >>"$work/idle"
    awk -v r="$round" '{ printf "  %5d  %11.1f / %4.1f   %21.1f / %4.1f (%4.2f)   %13d / %d (%4.2f)\n",
      r, $1 / 1024, $2 / 1024, $3 / 1e6, $4 / 1e6, ($4 > 0 ? $3 / $4 : 0), $5, $6, ($6 > 0 ? $5 / $6 : 0) }' <<<"$line"
  done
  idle_median() { awk -v c="$1" '{ print $c }' "$work/idle" | median; }
  rss_demo=$(idle_median 1) rss_bare=$(idle_median 2)
  cpu_demo=$(idle_median 3) cpu_bare=$(idle_median 4)
  wake_demo=$(idle_median 5) wake_bare=$(idle_median 6)
  ratios() {
    awk -v a="$1" -v b="$2" '$b > 0 { print $a / $b }' "$work/idle" | sort -n | awk '{ v[NR] = $1 }
      END { printf "median %.2f (%.2f-%.2f)", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'
  }
  echo "  ratio demo / bare, round by round: memory $(ratios 1 2); CPU $(ratios 3 4);" \
    "wake-ups $(ratios 5 6)"
  awk -v wd="$wake_demo" 'BEGIN { printf "  zdroj-demo: %.2f wake-ups a poll (median; 200 polls in 20 s)\n", wd / 200 }'
  echo
}

if [ "$mode" = idle ]; then
  idle_rounds
  awk -v md="$rss_demo" -v mb="$rss_bare" -v cd="$cpu_demo" -v cb="$cpu_bare" \
      -v wd="$wake_demo" -v wb="$wake_bare" -v rounds="$rounds" 'BEGIN {
    printf "medians of %d rounds          zdroj-demo  bare window   ratio\n", rounds
    printf "resident memory after 10 s [MB] %10.1f %12.1f %7.2f   aim <= bare + 15\n", md / 1024, mb / 1024, md / mb
    printf "CPU over 20 s idle [ms]         %10.1f %12.1f %7.2f   aim <= 1.5 x bare\n", cd / 1e6, cb / 1e6, cd / cb
    printf "wake-ups over 20 s idle         %10d %12d %7.2f   aim <= 1.5 x 2 a poll = 600\n", wd, wb, wd / wb
  }'
  exit 0
fi

if [ "$mode" = linking ]; then
  linked=$build/bench/bare_window_multimedia
  [ -x "$linked" ] || { echo "missing $linked: build the folder first" >&2; exit 1; }
  runs=15
  : >"$work/bare" && : >"$work/linked"
  for _ in $(seq "$runs"); do
    "$watch" "$bare" >>"$work/bare" 2>/dev/null
    "$watch" "$linked" >>"$work/linked" 2>/dev/null
  done
  echo "start-up to first map [ms], $runs runs each, alternating:"
  echo "  bare window                        $(spread <"$work/bare")"
  echo "  bare window linked with Multimedia $(spread <"$work/linked")"
  awk -v b="$(median <"$work/bare")" -v l="$(median <"$work/linked")" 'BEGIN {
    printf "  cost of linking, medians: %.1f ms (plain linking allowed if <= 3 ms)\n", l - b }'
  exit 0
fi

if [ "$mode" = measure ]; then
  runs=${ZDROJ_MEASURE_RUNS:-11}
  [ "$runs" -ge 10 ] || { echo "ZDROJ_MEASURE_RUNS: at least 10" >&2; exit 2; }
  # Start-up, alternating the two programs so that both see the same machine. Each line: the
  # milliseconds to the first map and to the first paint.
  : >"$work/demo" && : >"$work/bare"
  for _ in $(seq "$runs"); do
    "$watch" "$demo" >>"$work/demo" 2>/dev/null
    "$watch" "$bare" >>"$work/bare" 2>/dev/null
  done
  column_spread() {  # FILE COLUMN: minimum, median and maximum
    local values
    values=$(awk -v c="$2" '{ print $c }' "$1")
    echo "$(sort -n <<<"$values" | head -n1) $(median <<<"$values") $(sort -n <<<"$values" | tail -n1)"
  }
  read -r map_demo_min start_demo map_demo_max <<<"$(column_spread "$work/demo" 1)"
  read -r map_bare_min start_bare map_bare_max <<<"$(column_spread "$work/bare" 1)"
  read -r paint_demo_min paint_demo paint_demo_max <<<"$(column_spread "$work/demo" 2)"
  read -r paint_bare_min paint_bare paint_bare_max <<<"$(column_spread "$work/bare" 2)"
  echo "start-up [ms], $runs runs of each, alternating: minimum / median / maximum"
  printf "  %-28s %5.1f / %5.1f / %5.1f\n" \
    "zdroj-demo, first map" "$map_demo_min" "$start_demo" "$map_demo_max" \
    "bare window, first map" "$map_bare_min" "$start_bare" "$map_bare_max" \
    "zdroj-demo, first paint" "$paint_demo_min" "$paint_demo" "$paint_demo_max" \
    "bare window, first paint" "$paint_bare_min" "$paint_bare" "$paint_bare_max"
  echo

  idle_rounds
  awk -v sd="$start_demo" -v sb="$start_bare" -v pd="$paint_demo" -v pb="$paint_bare" \
      -v md="$rss_demo" -v mb="$rss_bare" -v cd="$cpu_demo" -v cb="$cpu_bare" -v runs="$runs" \
      -v wd="$wake_demo" -v wb="$wake_bare" -v rounds="$rounds" 'BEGIN {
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
    aim = 1.5 * 2 * 200
    printf verdict, "wake-ups over 20 s idle", wd, wb, (wb > 0 ? wd / wb : 0),
           sprintf("<= 1.5 x 2 a poll = %d", aim), (wd <= aim ? "met" : "MISSED")
    printf "(start-up: medians of %d runs each; memory, CPU, wake-ups: medians of %d rounds side\n", runs, rounds
    printf " by side, all threads, from /proc schedstat and voluntary switches; 200 polls in 20 s)\n"
  }'
  exit 0
fi

# Soak: the simulated supply trips its fuse when the voltage code exceeds the current-limit code.
# The current bar stays at 0; every 10 s the voltage bar goes to its end and "Nastavit" is
# pressed (the fuse trips and the alarm repeats), 5 s later it goes back to 0 and is set again.
minutes=${ZDROJ_SOAK_MINUTES:-10}
parec --device="$ZDROJ_ALARM_MONITOR" --format=s16le --rate=44100 --channels=1 --latency-msec=20 \
  >"$work/monitor.raw" &
started+=($!)
recorded() { awk -v size="$(stat -c %s "$work/monitor.raw")" 'BEGIN { printf "%.2f", size / 88200 }'; }
"$demo" 2>/dev/null &
demo_pid=$!
started+=("$demo_pid")
"$bare" 2>/dev/null &
bare_pid=$!
started+=("$bare_pid")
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
red=()
begin=$(date +%s)
: >"$work/trips"
echo "minute  resident memory [kB]"
for minute in $(seq "$minutes"); do
  for _ in $(seq 6); do
    tripped=$(recorded)
    set_voltage_end End
    trips=$((trips + 1))
    sleep 1
    if [ "$(indicator_colour)" = "#FF0000" ]; then red+=(red); else red+=(NOT-red); fi
    sleep 4
    echo "$tripped $(recorded)" >>"$work/trips"
    set_voltage_end Home
    sleep 5
  done
  rss=$(rss_kb "$demo_pid")
  [ "$minute" -eq 1 ] && first=$rss
  echo "$minute       $rss"
done
last=$rss
# Idle after the trips: the last alarm has ended; both programs' CPU over 20 s.
sleep 5
cpu0_demo=$(cpu_threads "$demo_pid")
cpu0_bare=$(cpu_threads "$bare_pid")
sleep 20
cpu_demo=$(cpu_since "$demo_pid" "$cpu0_demo")
cpu_bare=$(cpu_since "$bare_pid" "$cpu0_bare")
kill "${started[0]}"
echo "trip  indicator  tones  first tone after [s]"
"$count_tones" "$work/monitor.raw" "$work/trips" | while read -r trip tones first; do
  echo "$trip     ${red[$((trip - 1))]}        $tones      $first"
done | tee "$work/per_trip"
echo "trips: $trips in $(($(date +%s) - begin)) s; red in $(grep -c ' red ' "$work/per_trip") of them;" \
  "sounding in $(awk '$3 > 0' "$work/per_trip" | wc -l);" \
  "tones per trip: $(awk '{ print $3 }' "$work/per_trip" | sort -n | uniq -c | awk '{ printf "%s%d x %d", (NR > 1 ? ", " : ""), $1, $2 }')"
awk -v f="$first" -v l="$last" -v cd="$cpu_demo" -v cb="$cpu_bare" 'BEGIN {
  growth = (l - f) / 1024
  printf "growth from minute 1 to the last: %.2f MB (aim <= 2 MB): %s\n", growth,
         (growth <= 2 ? "met" : "MISSED")
  printf "CPU over 20 s idle after the trips: zdroj-demo %.1f ms, bare window %.1f ms (aim <= 1.5 x bare = %.1f): %s\n",
         cd / 1e6, cb / 1e6, 1.5 * cb / 1e6, (cd <= 1.5 * cb ? "met" : "MISSED")
}'
