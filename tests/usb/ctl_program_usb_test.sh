#!/usr/bin/env bash
# ctl_program_usb_test.sh EMULATED_SUPPLY ZDROJ_CTL: the installed kind of zdroj-ctl on the
# supply's FT232R emulated on USB, as a script uses it: a set, then a watch that logs the fuse
# and the values until the cable is pulled. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
supply_tool=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
eventually() {  # up to 10 s
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# on_the_supply ARGUMENTS...: zdroj-ctl on a fresh emulated bus, its output in $work/out and
# $work/err; the commands to the emulated supply go through `ask`.
on_the_supply() {
  : >"$work/out"
  : >"$work/err"
  coproc SUPPLY {
    LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" \
      bash -c 'exec "$0" "$@" >"'"$work/out"'" 2>"'"$work/err"'"' "$program" "$@"
  }
}
ask() {
  echo "$*" >&"${SUPPLY[1]}"
  local answer
  read -r -t 10 answer <&"${SUPPLY[0]}"
  echo "$answer"
}
exited_with() { [ "$(ask status)" = "exited $1" ]; }
stop_supply() {
  ask quit >/dev/null
  wait "$SUPPLY_PID" 2>/dev/null || true
}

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
  "PC není spojené se zdrojem!!!
zdroj-ctl: spojení se zdrojem se ztratilo: jeho USB převodník zmizel (vytažený kabel nebo vypnutý zdroj)"
stop_supply
check "no sanitizer report" eval '! grep -q "Sanitizer\|runtime error:" "$work/err"'

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
