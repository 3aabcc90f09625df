#!/usr/bin/env bash
# ctl_program_test.sh ZDROJ_CTL: runs the real zdroj-ctl as a shell script would: its help and
# exit codes, set and status on the demo supply, and watch on the demo supply ended by SIGINT and
# SIGTERM with exit code 0 and every line whole; the demo's fuse tripping on the load that
# --demo-load names. Also a run with no supply attached, which the test machine never has.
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
for code in 0 1 2 3 4 5; do
  grep -q "^  $code  " "$work/out" || fail "--help does not list exit code $code"
done
run 0 --version
grep -qx 'zdroj-ctl [0-9.]*' "$work/out" || fail "--version: $(cat "$work/out")"

run 2 --demo set 12.34 1
[ ! -s "$work/out" ] || fail "an error wrote to standard output"
grep -q 'není násobkem 0,1 V' "$work/err" || fail "no reason for 12.34: $(cat "$work/err")"
run 2 --demo frobnicate
# A typo and a value left out are refused before anything is opened, as by the window.
run 2 --seral ZD2 status
grep -qx 'zdroj-ctl: Neznámá volba: --seral' "$work/err" || fail "--seral: $(cat "$work/err")"
grep -qx 'zdroj-ctl: Nápověda: zdroj-ctl --help' "$work/err" || fail "--seral, no hint: $(cat "$work/err")"
run 2 status --serial
grep -qx 'zdroj-ctl: Volbě --serial chybí hodnota.' "$work/err" || fail "a bare --serial: $(cat "$work/err")"

run 0 --demo set 12,3 1.5
grep -qx 'Nastaveno: 12,3 V, proudová pojistka 1,50 A' "$work/out" || fail "set: $(cat "$work/out")"
run 0 --demo off
# The simulated supply reports its values about once a second.
run 0 --demo status --wait 2 --format json
grep -Eqx '\{"time":"[0-9T:.+-]+(Z|[+-][0-9:]+)","fuse_tripped":false,"voltage_v":0\.0,"current_limit_a":0\.00\}' \
  "$work/out" || fail "status: $(cat "$work/out")"

# No supply: the window's text and exit code 1.
run 1 set 1 1
grep -qx 'zdroj-ctl: PC není spojené se zdrojem!!!' "$work/err" || fail "no supply: $(cat "$work/err")"

# list on this machine, which has no FTDI device: an empty list in each format, the reason on
# standard error, exit 1; with --demo the simulated supply, usable. No line speaks of opening.
run 1 list --format json
[ "$(cat "$work/out")" = "[]" ] || fail "list --format json with none: $(cat "$work/out")"
grep -qx 'zdroj-ctl: není připojené žádné zařízení FTDI (0403:6001, 6010, 6011, 6014 ani 6015)' \
  "$work/err" || fail "list with none said: $(cat "$work/err")"
run 1 list --format csv
[ "$(cat "$work/out")" = "vendor_product,bus,device,product,serial,usable,reason" ] ||
  fail "list --format csv with none: $(cat "$work/out")"
run 0 --demo list
grep -qx '0403:6001  sběrnice 000, číslo 000  produkt "Power Supply"  bez sériového čísla  lze použít' \
  "$work/out" || fail "--demo list: $(cat "$work/out")"
run 0 --demo list --format json
[ "$(cat "$work/out")" = '[{"vendor_product":"0403:6001","bus":0,"device":0,"product":"Power Supply","serial":null,"usable":true,"reason":null}]' ] ||
  fail "--demo list --format json: $(cat "$work/out")"
for format in text csv json; do
  "$ctl" list --format "$format" >"$work/out" 2>&1 || true
  "$ctl" --demo list --format "$format" >>"$work/out" 2>&1
  ! grep -qi 'otevř' "$work/out" || fail "list --format $format speaks of opening: $(cat "$work/out")"
done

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

# watch | head -2 on the steady demo: after its two lines watch has nothing to write, and ends
# when head goes, with 0, well before the timeout would end it.
set +o pipefail
timeout 20 "$ctl" --demo watch 2>"$work/err" | head -n 2 >"$work/out"
codes=("${PIPESTATUS[@]}")
set -o pipefail
[ "${codes[0]}" -eq 0 ] || fail "watch | head -2 exited ${codes[0]}: $(cat "$work/err")"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "watch | head -2 wrote: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "watch | head -2 said: $(cat "$work/err")"

# An output that cannot be written is an error with its reason, not a success: a full disk, a
# closed standard output.
out_fails() {  # out_fails ARGS...: zdroj-ctl ARGS > /dev/full and >&- exit 5 with the reason
  local code=0
  timeout 20 "$ctl" "$@" >/dev/full 2>"$work/err" || code=$?
  [ "$code" -eq 5 ] || fail "zdroj-ctl $* >/dev/full exited $code: $(cat "$work/err")"
  grep -qx 'zdroj-ctl: výstup nelze zapsat: na disku není místo' "$work/err" ||
    fail "zdroj-ctl $* >/dev/full said: $(cat "$work/err")"
  code=0
  timeout 20 "$ctl" "$@" >&- 2>"$work/err" || code=$?
  [ "$code" -eq 5 ] || fail "zdroj-ctl $* >&- exited $code: $(cat "$work/err")"
  grep -qx 'zdroj-ctl: výstup nelze zapsat: výstup je zavřený' "$work/err" ||
    fail "zdroj-ctl $* >&- said: $(cat "$work/err")"
}
out_fails --demo status --wait 0
out_fails --demo watch
out_fails --demo watch --format csv
out_fails --demo set 1 1
out_fails --help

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
# tripped_under LOAD VOLTS AMPS: a demo serve on LOAD ohms (no --demo-load when "-") set to
# VOLTS and AMPS over SCPI; prints whether the fuse tripped, as the supply reports it.
tripped_under() {
  local load=$1 volts=$2 amps=$3 loadOption=() port= answer=
  [ "$load" = - ] || loadOption=(--demo-load "$load")
  "$ctl" --demo "${loadOption[@]}" serve --listen 127.0.0.1:0 2>"$work/serve.err" &
  local pid=$!
  for _ in $(seq 100); do
    port=$(grep -o 'SCPI naslouchá na 127\.0\.0\.1:[1-9][0-9]*' "$work/serve.err" | sed 's/.*://') &&
      break
    sleep 0.05
  done
  [ -n "$port" ] || fail "serve on $load ohms did not listen: $(cat "$work/serve.err")"
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'APPL %s,%s\n*OPC?\n' "$volts" "$amps" >&3
  read -r -t 10 answer <&3 || fail "no answer to *OPC? on $load ohms"
  # The trip shows at the window's next poll.
  for _ in $(seq 20); do
    printf 'CURR:PROT:TRIP?\n' >&3
    read -r -t 10 answer <&3 || fail "no answer to CURR:PROT:TRIP? on $load ohms"
    [ "$answer" = 1 ] && break
    sleep 0.05
  done
  exec 3>&-
  kill -TERM $pid
  wait $pid || fail "serve on $load ohms ended with $?: $(cat "$work/serve.err")"
  echo "$answer"
}
# 12 V draws 1.2 A from the 10 ohms of the default, 2.55 A from 4.7 ohms: over a 2 A fuse.
[ "$(tripped_under - 12 2)" = 0 ] || fail "12 V at 2 A tripped on the default load"
[ "$(tripped_under 4,7 12 2)" = 1 ] || fail "12 V at 2 A held on 4,7 ohms"
[ "$(tripped_under 4.7 9 2)" = 0 ] || fail "9 V at 2 A tripped on 4.7 ohms"
# The real supply's load is what is attached to it.
run 2 --demo-load 4.7 status
grep -qx 'zdroj-ctl: --demo-load patří k volbě --demo.' "$work/err" ||
  fail "--demo-load without --demo: $(cat "$work/err")"

echo "zdroj-ctl program: all checks passed"
