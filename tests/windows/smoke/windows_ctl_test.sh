#!/usr/bin/env bash
# windows_ctl_test.sh: zdroj-ctl.exe under wine on the simulated supply: status, set and watch
# with their Czech texts, decimal commas and exit codes, as on Linux; a bad value refused with
# exit code 2; --mqtt refused; list where the maker's driver is not installed. (tests/windows/platform runs it on
# the stand-in FTD2XX.DLL; windows_page_test serves the page with it.)
. "$(dirname "$0")/wine_session.sh"

ctl() {  # ctl ARGS...: runs zdroj-ctl.exe, its output in $work/out and $work/err, its code in $status
  status=0
  timeout 120 wine "$folder/zdroj-ctl.exe" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  unix_lines "$work/out"
  unix_lines "$work/err"
}

ctl --demo status
check "status: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "status: the fuse and the values in Czech ($(cat "$work/out"))" grep -qE \
  '^[0-9-]+ [0-9:.]+  pojistka drží  napětí 0,0 V  proudová pojistka 0,00 A$' "$work/out"

ctl --demo set 12.3 1.5
check "set 12.3 1.5: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0

ctl --demo set 12.34 1
check "set 12.34 1: exit code 2 ($status)" test "$status" -eq 2
check "set 12.34 1: refused in Czech ($(head -n1 "$work/err"))" \
  grep -qx 'zdroj-ctl: Napětí „12.34“ není násobkem 0,1 V.' "$work/err"

# A line per change: none reported yet, then the simulated supply's first values.
ctl --demo watch --format csv --interval 100 --count 2
check "watch --count 2: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "watch: the CSV header" test "$(head -n1 "$work/out")" = \
  "time,fuse_tripped,voltage_v,current_limit_a"
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9:]+)'
check "watch: no values, then 0,0 V and 0.00 A ($(tail -n +2 "$work/out" | tr '\n' ' '))" \
  test "$(tail -n +2 "$work/out" | grep -cE "^$stamp,0,,\$|^$stamp,0,0\.0,0\.00\$")" -eq 2

# The Windows build has no MQTT client: --mqtt is refused with one line before anything opens.
ctl --demo serve --mqtt mqtt://127.0.0.1:1883
check "serve --mqtt: exit code 2 ($status)" test "$status" -eq 2
check "serve --mqtt: refused in one line ($(head -n1 "$work/err"))" \
  grep -qx 'zdroj-ctl: --mqtt: tato sestava programu MQTT neumí (jen ta pro Linux).' "$work/err"

# On a machine with none of the maker's driver: list tells why and ends with 1.
ctl list
check "list without FTD2XX.DLL: exit code 1 ($status)" test "$status" -eq 1
check "list without FTD2XX.DLL: the reason ($(cat "$work/err"))" grep -q 'FTD2XX.DLL' "$work/err"
finish
