#!/usr/bin/env bash
# windows_ctl_standin_test.sh STANDIN_FOLDER: zdroj-ctl.exe on the D2XX bridge and the stand-in
# FTD2XX.DLL: set sends the two codes with their waits, status reads the values the supply then
# reports, list names the driver's devices, --serial takes the supply asked for, and a supply
# held elsewhere or one that will not open is told as on Linux, and run sets no step before its
# plan. First a stand-in planted in the working folder and on the path, none beside the program:
# not loaded, the driver missing.
. "$(dirname "$0")/../smoke/wine_session.sh"
export ZDROJ_STANDIN_CONTROL="Z:$work/control"
: >"$work/control"

ctl() {  # ctl LOG ARGS...: zdroj-ctl.exe with the stand-in's log in $work/LOG.log
  local log=$1
  shift
  status=0
  ZDROJ_STANDIN_LOG="Z:$work/$log.log" timeout 120 wine "$folder/zdroj-ctl.exe" "$@" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
}
# The bytes written, as the stand-in logged them.
writes() { awk '$2 == "FT_Write" { printf "%s ", $3 }' "$work/$1.log"; }
waits_ok() {  # past the start-up pair, each write's answer is read 100 ms after it
  awk '$2 == "FT_Write" { writes++; at = $1 }
       $2 == "FT_Read" && at { if (writes > 2 && $1 - at < 99) late = 1; at = 0 }
       END { exit late }' "$work/$1.log"
}

mkdir "$work/planted"
cp "$1/FTD2XX.DLL" "$work/planted/"
cd "$work/planted"
WINEPATH="Z:$work/planted" ctl planted status
cd - >/dev/null
check "planted: exit code 1 ($status)" test "$status" -eq 1
check "planted: the driver missing ($(cat "$work/err"))" \
  grep -q '^zdroj-ctl: ovladač FTD2XX.DLL není nainstalovaný' "$work/err"
check "planted: never loaded" test ! -e "$work/planted.log"

driver_beside "$1"
ctl set set 12.3 1.5
check "set: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "set: the start-up, then 123 and 150 ($(writes set))" test "$(writes set)" = "f1 00 7b 96 "
check "set: 100 ms before each echo is read" waits_ok set
check "set: opened by description" grep -q 'FT_OpenEx description "Power Supply" -> FT_OK' \
  "$work/set.log"

echo "values=123 150" >"$work/control"
ctl status status
check "status: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "status: the values in Czech ($(cat "$work/out"))" \
  grep -qE 'pojistka drží  napětí 12,3 V  proudová pojistka 1,50 A$' "$work/out"
echo "fuse=1" >"$work/control"
ctl tripped status
check "status: the tripped fuse ($(cat "$work/out"))" grep -q 'pojistka VYPADLA' "$work/out"

echo "devices=Power Supply/ZD1,Power Supply/ZD2,Other/X1" >"$work/control"
ctl list list --format csv
check "list: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "list: the three devices ($(tr '\n' '|' <"$work/out"))" \
  test "$(tail -n +2 "$work/out" | cut -d, -f4,5,6 | tr '\n' '|')" = \
  'Power Supply,ZD1,1|Power Supply,ZD2,1|Other,X1,0|'
check "list: nothing opened" test "$(grep -c FT_OpenEx "$work/list.log")" -eq 0

ctl serial --serial ZD2 set 1 0.5
check "--serial ZD2: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "--serial ZD2: opened by serial" grep -q 'FT_OpenEx serial "ZD2" -> FT_OK' "$work/serial.log"

printf 'inuse=0\n' >"$work/control"
ctl inuse status
check "held elsewhere: exit code 4 ($status; $(cat "$work/err"))" test "$status" -eq 4
printf 'open=fail\n' >"$work/control"
ctl fails status
check "an open that fails: exit code 1 ($status)" test "$status" -eq 1
check "an open that fails: the driver's word ($(tail -n1 "$work/err"))" \
  grep -q 'FT_OpenEx: FT_DEVICE_NOT_OPENED' "$work/err"
check "an open that fails: nothing sent" test "$(grep -c FT_Write "$work/fails.log")" -eq 0

# A list: every step's first byte at its plan or after it, never before (a sleep may end short).
printf 'devices=Power Supply/ZD000001\n' >"$work/control"
for volts in 1 2 3 4 5 6 7 8; do echo "$volts,0.5,0.25"; done >"$work/list.csv"
ctl run run "Z:$work/list.csv" --format csv
check "run: exit code 0 ($status; $(cat "$work/err"))" test "$status" -eq 0
check "run: eight steps ($(tail -n +2 "$work/out" | wc -l))" test "$(tail -n +2 "$work/out" | wc -l)" -eq 8
lateness=$(tail -n +2 "$work/out" | cut -d, -f7 | tr -d '\r' | tr '\n' ' ')
check "run: no step early ($lateness)" \
  awk -v all="$lateness" 'BEGIN { n = split(all, v, " "); for (i = 1; i <= n; i++) if (v[i] < 0) exit 1 }'
check "run: the steps, then 0 V / 0 A ($(writes run))" test "$(writes run)" = \
  "f1 00 0a 32 14 32 1e 32 28 32 32 32 3c 32 46 32 50 32 00 00 "
finish
