#!/usr/bin/env bash
# bench/ctl_wakeups.sh [BUILD]: how often `zdroj-ctl --demo watch --interval 1000 --format csv`
# wakes up while it waits between its polls: the voluntary context switches of all its threads
# over 5 s (from /proc/PID/task/*/status, before and after), once it has started. Each of
# ZDROJ_WAKEUP_RUNS runs (default 3) is a fresh process; prints each run and the median. Also
# `bench/measure.sh wakeups [BUILD]`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
ctl=$build/zdroj-ctl
[ -x "$ctl" ] || { echo "missing $ctl: build the folder first" >&2; exit 1; }
runs=${ZDROJ_WAKEUP_RUNS:-3}
seconds=5
aim=40

# "TID VOLUNTARY NONVOLUNTARY", a line per thread running now.
switches() {
  for status in /proc/"$1"/task/*/status; do
    task=${status%/status}
    awk -v tid="${task##*/}" '/^voluntary_ctxt_switches/ { v = $2 }
      /^nonvoluntary_ctxt_switches/ { n = $2 } END { print tid, v, n }' "$status" 2>/dev/null
  done
}
# The switches since a snapshot, summed over the threads running now (a thread started since
# counts from zero; one that ended takes its count with it): "VOLUNTARY NONVOLUNTARY THREADS".
switches_since() {
  switches "$1" | awk -v before="$2" 'BEGIN {
    n = split(before, lines, "\n")
    for (i = 1; i <= n; i++) { split(lines[i], f, " "); v0[f[1]] = f[2]; n0[f[1]] = f[3] }
  } $2 != "" { v += $2 - v0[$1]; nv += $3 - n0[$1]; threads++ } END { print v, nv, threads }'
}

results=()
for run in $(seq "$runs"); do
  "$ctl" --demo watch --interval 1000 --format csv >/dev/null &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  sleep 1.5  # the open, the start-up wait and the first polls are over
  before=$(switches "$pid")
  sleep "$seconds"
  read -r voluntary involuntary threads <<<"$(switches_since "$pid" "$before")"
  kill -TERM "$pid"
  code=0
  wait "$pid" || code=$?
  trap - EXIT
  [ "$code" -eq 0 ] || { echo "zdroj-ctl ended with $code on SIGTERM" >&2; exit 1; }
  echo "run $run: $voluntary wake-ups (voluntary switches) in $seconds s," \
    "$involuntary involuntary, $threads thread(s)"
  results+=("$voluntary")
done
median=$(printf '%s\n' "${results[@]}" | sort -n | awk '{ v[NR] = $1 }
  END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
verdict=MISSED
awk -v m="$median" -v a="$aim" 'BEGIN { exit !(m < a) }' && verdict=met
echo "zdroj-ctl --demo watch --interval 1000: median $median wake-ups in $seconds s" \
  "over $runs runs (aim < $aim: $verdict)"
