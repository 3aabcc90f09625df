#!/usr/bin/env bash
# ctl_program_test.sh ZDROJ_CTL: runs the real zdroj-ctl as a shell script would: its help and
# exit codes, set and status on the demo supply, and watch on the demo supply ended by SIGINT and
# SIGTERM with exit code 0 and every line whole. Also a run with no supply attached, which the
# test machine never has.
set -euo pipefail
ctl=$1
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run WANTED_CODE ARGS...: runs zdroj-ctl, output in $work/out and $work/err.
run() {
  local wanted=$1 code=0
  shift
  "$ctl" "$@" >"$work/out" 2>"$work/err" || code=$?
  [ "$code" -eq "$wanted" ] || fail "zdroj-ctl $* exited $code, not $wanted: $(cat "$work/err")"
}

run 0 --help
for code in 0 1 2 3 4; do
  grep -q "^  $code  " "$work/out" || fail "--help does not list exit code $code"
done
run 0 --version
grep -qx 'zdroj-ctl [0-9.]*' "$work/out" || fail "--version: $(cat "$work/out")"

run 2 --demo set 12.34 1
[ ! -s "$work/out" ] || fail "an error wrote to standard output"
grep -q 'není násobkem 0,1 V' "$work/err" || fail "no reason for 12.34: $(cat "$work/err")"
run 2 --demo frobnicate

run 0 --demo set 12,3 1.5
grep -qx 'Nastaveno: 12,3 V, proudová pojistka 1,50 A' "$work/out" || fail "set: $(cat "$work/out")"
run 0 --demo off
# The simulated supply reports its values about once a second.
run 0 --demo status --wait 2 --format json
grep -Eqx '\{"time":"[0-9T:.+-]+(Z|[+-][0-9:]+)","fuse_tripped":false,"voltage_v":0\.0,"current_limit_a":0\.00\}' \
  "$work/out" || fail "status: $(cat "$work/out")"

# No supply: the window's text and exit code 1.
run 1 set 1 1
grep -qx 'PC není spojené se zdrojem!!!' "$work/err" || fail "no supply: $(cat "$work/err")"

# A negative number is a value out of range, not an option.
run 2 --demo set -1 0
grep -q 'je mimo rozsah 0 až 24,0 V' "$work/err" || fail "set -1 0: $(cat "$work/err")"

# A reader that goes away: watch notices at its next line and ends with 0, not by SIGPIPE.
set +o pipefail
timeout 20 "$ctl" --demo watch --format csv 2>"$work/err" | head -n 1 >"$work/out"
codes=("${PIPESTATUS[@]}")
set -o pipefail
[ "${codes[0]}" -eq 0 ] || fail "watch | head -1 exited ${codes[0]}: $(cat "$work/err")"
[ "$(cat "$work/out")" = "time,fuse_tripped,voltage_v,current_limit_a" ] ||
  fail "watch | head -1 wrote: $(cat "$work/out")"

# watch_until_signal SIGNAL FORMAT LINE_PATTERN: a demo watch, stopped by SIGNAL once it wrote
# two readings (the first poll's and the values a second later).
watch_until_signal() {
  local signal=$1 format=$2 pattern=$3
  "$ctl" --demo watch --format "$format" >"$work/watch" 2>"$work/watch.err" &
  local pid=$! code=0
  for _ in $(seq 200); do
    [ "$(grep -c '"fuse_tripped"\|,0,' "$work/watch" || true)" -ge 2 ] && break
    sleep 0.05
  done
  kill "-$signal" $pid
  wait $pid || code=$?
  [ "$code" -eq 0 ] || fail "watch ended by $signal exited $code: $(cat "$work/watch.err")"
  [ "$(tail -c1 "$work/watch" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line is cut"
  local readings
  readings=$(grep -Evc '^time,' "$work/watch" || true)
  [ "$readings" -ge 2 ] || fail "$format watch wrote $readings readings before $signal"
  grep -Ev '^time,fuse_tripped,voltage_v,current_limit_a$' "$work/watch" | grep -Evx "$pattern" &&
    fail "a line of the $format watch is not whole"
  true
}
time_pattern='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}(Z|[+-][0-9]{2}:[0-9]{2})'
watch_until_signal INT csv "$time_pattern,0,(,|[0-9]+\.[0-9],[0-9]+\.[0-9]{2})"
watch_until_signal TERM json \
  "\{\"time\":\"$time_pattern\",\"fuse_tripped\":false,\"voltage_v\":(null|[0-9]+\.[0-9]),\"current_limit_a\":(null|[0-9]+\.[0-9]{2})\}"
echo "zdroj-ctl program: all checks passed"
