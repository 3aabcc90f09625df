#!/usr/bin/env bash
# two_supplies_ctl_test.sh EMULATED_SUPPLY ZDROJ_CTL: the real zdroj-ctl on an emulated bus with
# two supplies of their own serials (ZD1, ZD2), one without a serial string and an FTDI adapter
# that is no supply. list tells each device and whether it can be had, also beside a watch that
# holds one, and touches none; --serial takes the supply named, and each command reaches that
# chip only; a serial not there names the serials that are; without --serial the first supply is
# taken and the others are named. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scpi_dir=$here/../scpi
source "$here/ctl_session.sh"

supplies=ZD1,ZD2,-
devices=(A10K1234 ZD1 ZD2 -)  # as emulated_supply names them: the adapter, then the supplies

# on_the_bus SUPPLIES ARGUMENTS...: zdroj-ctl on a fresh emulated bus with these supplies; $root
# lets a second program onto the same bus (also).
on_the_bus() {
  supply_options=(--supplies "$1")
  shift
  on_the_supply "$@"
  root=$(ask root)
}
stop_bus() { stop_supply; }
# also ARGUMENTS...: a second zdroj-ctl on the same bus, to its end; its exit code in $also,
# its output in $work/also.out and $work/also.err.
also() {
  also=0
  UMOCKDEV_DIR=$root LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$program" "$@" \
    >"$work/also.out" 2>>"$work/also.err.all" || also=$?
  tail -n +$((${also_lines:-0} + 1)) "$work/also.err.all" >"$work/also.err"
  also_lines=$(wc -l <"$work/also.err.all")
}
bytes() { sed 's/@[0-9]*//g' <<<"$1"; }  # written's answer without the times
# untouched DEVICE...: no request and no claim reached these chips, and no byte.
untouched() {
  local device
  for device in "$@"; do
    [ "$(ask requests "$device")" = "requests 0" ] || return 1
    [ "$(ask claims "$device")" = "claims 0 releases 0" ] || return 1
    [ -z "$(ask written "$device")" ] || return 1
  done
}
others_than() {  # the devices on the bus other than $1
  local device
  for device in "${devices[@]}"; do [ "$device" = "$1" ] || echo "$device"; done
}
# The supplies' serials in the order the bus lists them ("-" for none), from list's CSV.
listed_supplies() {
  awk -F, '$4 == "Power Supply" { print ($5 == "" ? "-" : $5) }' "$1"
}
named() { [ "$1" = - ] && echo "bez sériového čísla" || echo "„$1“"; }

# list with all three free: one line per device, each supply usable, exit code 0, and nothing
# claimed or sent anywhere.
on_the_bus "$supplies" list
check "list: exit code 0 with all supplies free" eventually exited_with 0
text=$(cat "$work/out")
for serial in ZD1 ZD2; do
  check "list: $serial usable" grep -qE \
    "^0403:6001  sběrnice 001, číslo 00[0-9]  produkt \"Power Supply\"  sériové číslo „$serial“  lze použít$" \
    <<<"$text"
done
check "list: the supply without a serial usable" grep -qE \
  '^0403:6001  sběrnice 001, číslo 00[0-9]  produkt "Power Supply"  bez sériového čísla  lze použít$' \
  <<<"$text"
check "list: the adapter is another product" grep -qE \
  '^0403:6001  sběrnice 001, číslo 002  produkt "FT232R USB UART"  sériové číslo „A10K1234“  nelze použít: popis produktu není "Power Supply"$' \
  <<<"$text"
check "list: four lines, nothing on standard error" \
  test "$(wc -l <"$work/out") $(grep -vc Sanitizer "$work/err")" = "4 0"
also list --format csv
cp "$work/also.out" "$work/list.csv"
check "list --format csv: exit code 0" test "$also" -eq 0
check "list --format csv: the header" test "$(head -n1 "$work/list.csv")" = \
  "vendor_product,bus,device,product,serial,usable,reason"
check "list --format csv: the rows" test "$(tail -n +2 "$work/list.csv" | cut -d, -f1,2,4- | sort)" = \
  "0403:6001,1,FT232R USB UART,A10K1234,0,other-product
0403:6001,1,Power Supply,,1,
0403:6001,1,Power Supply,ZD1,1,
0403:6001,1,Power Supply,ZD2,1,"
mapfile -t order < <(listed_supplies "$work/list.csv")
check "list: three supplies listed (${order[*]})" test "${#order[@]}" -eq 3
check "list: nothing claimed or sent to any chip" untouched "${devices[@]}"
stop_bus

# json_rows FILE: list's JSON parsed back, one "serial usable reason" a line, sorted; the file
# one array of objects with the seven keys, in the documented order, and nothing else.
json_rows() {
  python3 -c '
import json, sys
keys = ["vendor_product", "bus", "device", "product", "serial", "usable", "reason"]
for row in json.load(open(sys.argv[1])):
    assert list(row) == keys, row
    assert row["vendor_product"] == "0403:6001" and row["bus"] == 1, row
    assert isinstance(row["device"], int) and isinstance(row["usable"], bool), row
    print(row["serial"], row["usable"], row["reason"])' "$1" | sort
}

# A watch holding ZD1: list says it is in use and the others free, exit code still 0; it claims
# nothing and sends nothing; only ZD1's claim is the watch's. The watch reads ZD1 only, a set on
# ZD2 reaches ZD2 only, and ZD1 cannot be had a second time.
on_the_bus "$supplies" --serial ZD1 watch --format csv
rows() { tail -n +2 "$work/out" | cut -d, -f2- | tr '\n' ' '; }
check "watch --serial ZD1: the first line" eventually eval '[ "$(rows)" = "0,, " ]'
startup=$(ask written ZD1)
check "watch --serial ZD1: start-up on ZD1 ($startup)" test "$(bytes "$startup")" = "F1 00"
check "watch --serial ZD1: no other chip touched" untouched $(others_than ZD1)
check "watch --serial ZD1: says nothing of the other supplies" \
  test "$(grep -vc Sanitizer "$work/err")" -eq 0
also list --format json
check "list beside the watch: exit code 0" test "$also" -eq 0
check "list beside the watch: ZD1 in use, the others usable" test "$(json_rows "$work/also.out")" = \
  "A10K1234 False other-product
None True None
ZD1 False in-use
ZD2 True None"
check "list beside the watch: nothing claimed or sent elsewhere" untouched $(others_than ZD1)
check "list beside the watch: ZD1 claimed once, by the watch" \
  test "$(ask claims ZD1)" = "claims 1 releases 0"
ask fuse tripped ZD2 >/dev/null
ask values 200 100 - >/dev/null
sleep 0.5  # five of the watch's polls
check "watch --serial ZD1: the other supplies' fuse and values not seen" test "$(rows)" = "0,, "
ask fuse tripped ZD1 >/dev/null
check "watch --serial ZD1: ZD1's fuse seen" eventually eval '[ "$(rows)" = "0,, 1,, " ]'
also --serial ZD2 set 12.3 1.5
check "set --serial ZD2 beside the watch: exit code 0" test "$also" -eq 0
check "set --serial ZD2: ZD2 got F1 00 7B 96" test "$(bytes "$(ask written ZD2)")" = "F1 00 7B 96"
check "set --serial ZD2: nothing more reached ZD1" test -z "$(ask written ZD1)"
check "set --serial ZD2: the supply without a serial untouched" untouched - A10K1234
check "set --serial ZD2: said only the setting" test "$(cat "$work/also.out")|$(cat "$work/also.err")" = \
  "Nastaveno: 12,3 V, proudová pojistka 1,50 A|"
also --serial ZD1 off
check "off --serial ZD1 while the watch holds it: exit code 4" test "$also" -eq 4
check "off --serial ZD1: in use, said so" grep -qx \
  "zdroj-ctl: Zdroj je připojený, ale používá ho jiný program (třeba okno zdroj)." "$work/also.err"
kill -TERM "$(ask pid)"
check "watch: SIGTERM, exit code 0" eventually exited_with 0
check "watch: ZD1 released once" test "$(ask claims ZD1)" = "claims 1 releases 1"
stop_bus

# None usable: the adapter alone; list tells it, and ends with 1; a serial asked for is not there.
on_the_bus "" list --format csv
check "list with no supply: exit code 1" eventually exited_with 1
check "list with no supply: the adapter only" test "$(tail -n +2 "$work/out")" = \
  "0403:6001,1,2,FT232R USB UART,A10K1234,0,other-product"
check "list with no supply: the adapter untouched" untouched A10K1234
also --serial ZD1 set 1 1
check "--serial ZD1 with no supply: exit code 1" test "$also" -eq 1
check "--serial ZD1 with no supply: the line says no supply is there" grep -qxF \
  "zdroj-ctl: zdroj se sériovým číslem „ZD1“ není připojený; žádný jiný zdroj také ne" \
  "$work/also.err"
check "--serial ZD1 with no supply: the adapter untouched" untouched A10K1234
stop_bus

# --serial ZD2 on each command that opens a supply: ZD2's chip gets the start-up and the
# command's bytes, no other chip is touched, and nothing is said of the other supplies. For
# status and watch the others' fuses trip once ZD2 is opening, so that reading one would show.
ctl_serial_done() {  # ctl_serial_done COMMAND BYTES
  local written
  written=$(ask written ZD2)
  check "$1 --serial ZD2: $2 reached ZD2 ($written)" test "$(bytes "$written")" = "$2"
  check "$1 --serial ZD2: no other chip touched" untouched $(others_than ZD2)
  check "$1 --serial ZD2: nothing said of the other supplies" \
    test "$(grep -vc Sanitizer "$work/err")" -eq 0
  stop_bus
}
for command in "set 12.3 1.5|F1 00 7B 96|Nastaveno: 12,3 V, proudová pojistka 1,50 A" \
               "off|F1 00 00 00|Nastaveno: 0,0 V, proudová pojistka 0,00 A"; do
  IFS='|' read -r words want says <<<"$command"
  # shellcheck disable=SC2086
  on_the_bus "$supplies" --serial ZD2 $words
  check "${words%% *} --serial ZD2: exit code 0" eventually exited_with 0
  check "${words%% *} --serial ZD2: $says" test "$(cat "$work/out")" = "$says"
  ctl_serial_done "${words%% *}" "$want"
done

on_the_bus "$supplies" --serial ZD2 status --wait 1
ask await open ZD2 >/dev/null
ask fuse tripped ZD1 >/dev/null
ask fuse tripped - >/dev/null
check "status --serial ZD2: exit code 0" eventually exited_with 0
check "status --serial ZD2: ZD2's fuse holds" grep -q "pojistka drží" "$work/out"
ctl_serial_done status "F1 00"

on_the_bus "$supplies" --serial ZD2 watch --format csv
ask await open ZD2 >/dev/null
ask fuse tripped ZD1 >/dev/null
ask fuse tripped - >/dev/null
check "watch --serial ZD2: the first line, ZD2's fuse holding" eventually eval '[ "$(rows)" = "0,, " ]'
ask fuse tripped ZD2 >/dev/null
check "watch --serial ZD2: ZD2's fuse trips" eventually eval '[ "$(rows)" = "0,, 1,, " ]'
kill -TERM "$(ask pid)"
check "watch --serial ZD2: SIGTERM, exit code 0" eventually exited_with 0
ctl_serial_done watch "F1 00"

# serve --serial ZD2: *IDN? names ZD2, and a client's setting goes to ZD2 only.
told_port() { sed -n 's/^zdroj-ctl: SCPI naslouchá na 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/err"; }
scpi() { "$scpi_dir/scpi_ask.py" "$port" "$@"; }
on_the_bus "$supplies" --serial ZD2 serve --listen 127.0.0.1:0
check "serve --serial ZD2: told its port" eventually eval '[ -n "$(told_port)" ]'
port=$(told_port)
check "serve --serial ZD2: *IDN? names ZD2" test "$(scpi "*IDN?")" = "zdroj,Zdroj 0-24V 0-2A,ZD2,0.1.0"
check "serve --serial ZD2: VOLT 12;CURR 0.5 confirmed" \
  test "$(scpi "VOLT 12;CURR 0.5;*OPC?;:SYST:ERR?")" = '1;0,"No error"'
kill -TERM "$(ask pid)"
check "serve --serial ZD2: SIGTERM, exit code 0" eventually exited_with 0
grep -v "SCPI naslouchá" "$work/err" >"$work/err.rest" || true
mv "$work/err.rest" "$work/err"
ctl_serial_done serve "F1 00 78 32"

# A serial that no supply carries: exit code 1, the message, the line naming the serial asked
# for and the serials there in the order the bus lists them; nothing opened anywhere.
on_the_bus "$supplies" --serial ZD9 set 1 1
check "--serial ZD9: exit code 1" eventually exited_with 1
found=$(for serial in "${order[@]}"; do named "$serial"; done | paste -sd, | sed 's/,/, /g')
check "--serial ZD9: PC není spojené se zdrojem!!!" grep -qx "zdroj-ctl: PC není spojené se zdrojem!!!" "$work/err"
check "--serial ZD9: names ZD9 and the supplies there" grep -qxF \
  "zdroj-ctl: zdroj se sériovým číslem „ZD9“ není připojený; připojené zdroje: $found" "$work/err"
check "--serial ZD9: nothing on standard output" test ! -s "$work/out"
check "--serial ZD9: no chip touched" untouched "${devices[@]}"
stop_bus

# Without --serial the first supply the bus lists is taken, and one line names the others and
# the option; serve's *IDN? names its serial, 0 for the one without.
first=${order[0]}
rest=$(for serial in "${order[@]:1}"; do named "$serial"; done | paste -sd, | sed 's/,/, /g')
others_line="zdroj-ctl: připojeno je víc zdrojů; použit první ($(named "$first")), další: $rest; jiný vybere volba --serial"
on_the_bus "$supplies" set 1 1
check "set without --serial: exit code 0" eventually exited_with 0
check "set without --serial: the first listed ($first) got F1 00 0A 64" \
  test "$(bytes "$(ask written "$first")")" = "F1 00 0A 64"
check "set without --serial: no other chip touched" untouched $(others_than "$first")
check "set without --serial: one line names the others" \
  test "$(grep -v Sanitizer "$work/err")" = "$others_line"
stop_bus
on_the_bus "$supplies" serve --listen 127.0.0.1:0
check "serve without --serial: told its port" eventually eval '[ -n "$(told_port)" ]'
port=$(told_port)
idn_serial=$first
[ "$first" = - ] && idn_serial=0
check "serve without --serial: *IDN? names the first ($idn_serial)" \
  test "$(scpi "*IDN?")" = "zdroj,Zdroj 0-24V 0-2A,$idn_serial,0.1.0"
check "serve without --serial: the line naming the others" grep -qxF "$others_line" "$work/err"
stop_bus

finish
