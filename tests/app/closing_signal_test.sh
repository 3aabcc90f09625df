#!/usr/bin/env bash
# closing_signal_test.sh ZDROJ_DEMO: starts the real program on the simulated supply once per
# signal, waits for its window, sends SIGTERM, SIGINT or SIGHUP as a logout, Ctrl+C or a kill
# would, and checks that the window closes and the program ends with exit code 0.
set -euo pipefail
program=$1
export LC_ALL=C.UTF-8
for signal in TERM INT HUP; do
  "$program" &
  pid=$!
  trap 'kill -KILL $pid 2>/dev/null || true' EXIT
  timeout 90 xdotool search --sync --onlyvisible --name "^Laboratorní zdroj" >/dev/null
  kill -s "$signal" "$pid"
  set +e
  timeout 30 tail --pid="$pid" -f /dev/null
  wait "$pid"
  status=$?
  set -e
  trap - EXIT
  [ "$status" -eq 0 ] || { echo "SIG$signal: exit code $status, expected 0"; exit 1; }
  echo "SIG$signal: window closed, exit code 0"
done
