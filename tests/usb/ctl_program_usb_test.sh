#!/usr/bin/env bash
# ctl_program_usb_test.sh EMULATED_SUPPLY ZDROJ_CTL: the installed kind of zdroj-ctl on the
# supply's FT232R emulated on USB, as a script uses it: a set, then a watch that logs the fuse
# and the values until the cable is pulled, and a watch whose reader goes away while the supply
# is steady. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
source "$(dirname "$0")/ctl_session.sh"

on_the_supply set 12.3 1.5
check "set: exit code 0" eventually exited_with 0
written=$(ask written)  # not in a pipeline, whose parts do not get the coprocess's pipes
check "set: F1 00, then 7B 96 reached the supply ($written)" \
  test "$(sed 's/@[0-9]*//g' <<<"$written")" = "F1 00 7B 96"
check "set: says what it set" \
  test "$(cat "$work/out")" = "Nastaveno: 12,3 V, proudová pojistka 1,50 A"
stop_supply

rows() { tail -n +2 "$work/out" | cut -d, -f2-; }
has_rows() { [ "$(rows | tr '\n' ' ')" = "$* " ]; }
on_the_supply watch --format csv
check "watch: the quiet supply" eventually has_rows "0,,"
ask fuse tripped >/dev/null
check "watch: the fuse trips" eventually has_rows "0,," "1,,"
ask values 123 150 >/dev/null
check "watch: the values come" eventually has_rows "0,," "1,," "1,12.3,1.50"
ask unplug >/dev/null
check "watch: exit code 1 once the cable is pulled" eventually exited_with 1
check "watch: the CSV header" test "$(head -n1 "$work/out")" = \
  "time,fuse_tripped,voltage_v,current_limit_a"
check "watch: no line after the loss" has_rows "0,," "1,," "1,12.3,1.50"
check "watch: the loss on standard error" test "$(grep -v Sanitizer "$work/err")" = \
  "zdroj-ctl: PC není spojené se zdrojem!!!
zdroj-ctl: spojení se zdrojem se ztratilo: jeho USB převodník zmizel (vytažený kabel nebo vypnutý zdroj)"
stop_supply

# watch | head -2 on a supply that then stays steady: nothing more is written, yet the watch ends
# once its reader has gone, with 0, and lets the supply go. The reader is head -2 written in
# bash, which, unlike head into a file, writes each line as it takes it.
: >"$work/out"
: >"$work/err"
coproc SUPPLY {
  LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" bash -c \
    '"$0" watch 2>"'"$work/err"'" |
       for _ in 1 2; do IFS= read -r line && printf "%s\n" "$line" >>"'"$work/out"'"; done
     echo "${PIPESTATUS[0]}" >"'"$work/code"'"' \
    "$program"
}
check "watch | head -2: the first line" eventually test -s "$work/out"
ask values 123 150 >/dev/null
ended_with() { [ "$(cat "$work/code" 2>/dev/null)" = "$1" ]; }
check "watch | head -2: ends by itself with 0" eventually ended_with 0
check "watch | head -2: the supply released" test "$(ask claims)" = "claims 1 releases 1"
check "watch | head -2: two lines" test "$(wc -l <"$work/out")" -eq 2
check "watch | head -2: nothing on standard error" test ! -s "$work/err"
stop_supply
finish
