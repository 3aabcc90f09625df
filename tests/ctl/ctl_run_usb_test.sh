#!/usr/bin/env bash
# ctl_run_usb_test.sh EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl run on the supply's FT232R emulated on
# USB, where the wire tells: a dot file and a Czech spreadsheet's file set in order with the end
# state after them, a line per step in each format, exit 3 and the end state when the fuse trips
# (CTS), Ctrl+C with the end state, and a bad line 7 refused before anything is opened. Needs
# ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
source "$(dirname "$0")/../usb/ctl_session.sh"

# The bytes sent since the last look, without their times.
bytes() { sed 's/@[0-9]*//g' <<<"$(ask written)"; }
lines_out() { grep -c . "$work/out" || true; }
has_lines() { [ "$(lines_out)" -ge "$1" ]; }

# Three steps twice, with the 0 V / 0 A end state: six settings in the file's order.
printf 'voltage_v,current_limit_a,dwell_s\n12.3,1.5,0.25\n\n5,0.07,0.25\n24,2,0.3\n' >"$work/dots.csv"
on_the_supply run "$work/dots.csv" --count 2 --format csv
check "dot file: exit 0 at the end" eventually exited_with 0
check "dot file: start-up, six settings in order, then the end state" test "$(bytes)" = \
  "F1 00 7B 96 32 07 F0 C8 7B 96 32 07 F0 C8 00 00"
check "dot file: the CSV header" test "$(head -n1 "$work/out")" = \
  "time,step,round,voltage_v,current_limit_a,planned_time,lateness_ms"
rows=$(tail -n +2 "$work/out" | cut -d, -f2-5 | tr '\n' ' ')
check "dot file: a line per step ($rows)" test "$rows" = \
  "1,1,12.3,1.50 2,1,5.0,0.07 3,1,24.0,2.00 1,2,12.3,1.50 2,2,5.0,0.07 3,2,24.0,2.00 "
stop_supply

# Czech Excel: a mark, a header, semicolons and decimal commas; the last step held.
printf '\xEF\xBB\xBFNapětí;Pojistka;Prodleva\r\n1,5;0,5;0,25\r\n2,5;0,25;0,25\r\n;;\r\n' \
  >"$work/czech.csv"
on_the_supply run "$work/czech.csv" --end hold --format json
check "Czech file: exit 0 at the end" eventually exited_with 0
check "Czech file: two settings, the last held" test "$(bytes)" = "F1 00 0F 32 19 19"
json_ok() {
  /usr/bin/python3 - "$work/out" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
assert [(r["step"], r["round"], r["voltage_v"], r["current_limit_a"]) for r in rows] == \
    [(1, 1, 1.5, 0.5), (2, 1, 2.5, 0.25)], rows
for r in rows:
    assert isinstance(r["lateness_ms"], float) and r["time"] and r["planned_time"], r
PY
}
check "Czech file: a JSON object per step" json_ok
stop_supply

# The fuse trips in the second step of long ones: the list stops there with the end state, exit 3.
printf '10,1,2\n11,1,2\n12,1,2\n' >"$work/long.csv"
on_the_supply run "$work/long.csv"
check "trip: the first step's line" eventually has_lines 1
text_line() { grep -qE '^[0-9-]+ [0-9:.]+  krok 1/3  kolo 1/1  napětí 10,0 V  proudová pojistka 1,00 A  plán [0-9:.]+  zpoždění -?[0-9]+,[0-9]{3} ms$' "$work/out"; }
check "trip: the text line ($(head -n1 "$work/out"))" text_line
check "trip: the second step's line" eventually has_lines 2
ask fuse tripped >/dev/null
check "trip: exit 3" eventually exited_with 3
check "trip: two steps, then the end state" test "$(bytes)" = "F1 00 64 64 6E 64 00 00"
check "trip: said so" grep -q 'zdroj-ctl: Pojistka vypadla; seznam zastaven.' "$work/err"
check "trip: no third step" test "$(lines_out)" -eq 2
stop_supply

# The fuse trips with --on-trip continue: the list goes on to its end.
printf '10,1,0.25\n11,1,0.5\n12,1,0.25\n' >"$work/short.csv"
on_the_supply run "$work/short.csv" --on-trip continue
ask fuse tripped >/dev/null
check "trip, continue: exit 0 at the end" eventually exited_with 0
check "trip, continue: every step, then the end state" test "$(bytes)" = "F1 00 64 64 6E 64 78 64 00 00"
stop_supply

# Ctrl+C in the middle of a step: the end state, exit 0.
on_the_supply run "$work/long.csv" --end off
check "Ctrl+C: the first step's line" eventually has_lines 1
kill -INT "$(ask pid)"
check "Ctrl+C: exit 0" eventually exited_with 0
check "Ctrl+C: the first step, then the end state" test "$(bytes)" = "F1 00 64 64 00 00"
stop_supply

# A bad line 7: refused naming it, exit 2, the supply not even opened.
printf 'u,i,t\n1,1,1\n2,1,1\n\n3,1,1\n4,1,1\n4,5,1\n5,1,1\n' >"$work/bad.csv"
on_the_supply run "$work/bad.csv"
check "bad line 7: exit 2" eventually exited_with 2
check "bad line 7: named ($(cat "$work/err"))" test "$(cat "$work/err")" = \
  "zdroj-ctl: $work/bad.csv: řádek 7: Proudová pojistka „5“ je mimo rozsah 0 až 2,00 A."
check "bad line 7: nothing sent" test -z "$(bytes)"
check "bad line 7: the supply never claimed" test "$(ask claims)" = "claims 0 releases 0"
stop_supply
finish
