#!/usr/bin/env bash
# two_supplies_window_test.sh EMULATED_SUPPLY ZDROJ CASE: the real window on an emulated bus with
# two supplies of their own serials (ZD1, ZD2), one without a serial string and an FTDI adapter,
# on an X display and a session bus. CASE is one of
#   serial   zdroj --serial ZD2: the start-up and a Set reach ZD2 only, its fuse shows, the
#            caption ends with "(ZD2)", nothing is said of the other supplies
#   first    zdroj: the first supply is taken, the caption is as ever, and one line on standard
#            error names the supply taken, the others and the option
#   absent   zdroj --serial ZD9: the box of a start without the supply, exit code 1 once it is
#            closed, and a line naming ZD9 and the supplies there; no chip touched
set -euo pipefail
case_name=$3
supply_options=(--supplies ZD1,ZD2,-)
case "$case_name" in
  serial) program_arguments=(--serial ZD2) ;;
  first) program_arguments=() ;;
  absent) program_arguments=(--serial ZD9) ;;
  *)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
source "$(dirname "$0")/usb_session.sh"

devices=(A10K1234 ZD1 ZD2 -)
bytes() { sed 's/@[0-9]*//g' <<<"$1"; }
untouched() {  # untouched DEVICE...: no request, claim or byte reached these chips
  local device
  for device in "$@"; do
    [ "$(ask requests "$device")" = "requests 0" ] || return 1
    [ "$(ask claims "$device")" = "claims 0 releases 0" ] || return 1
    [ -z "$(ask written "$device")" ] || return 1
  done
}
others_than() {
  local device
  for device in "${devices[@]}"; do [ "$device" = "$1" ] || echo "$device"; done
}
named() { [ "$1" = - ] && echo "bez sériového čísla" || echo "„$1“"; }
caption=$(xdotool getwindowname "$window" 2>/dev/null || true)
title="Laboratorní zdroj 0-24V a 0-2A"
indicator_colour() {
  import -window "$window" -crop "1x1+${indicator[0]}+${indicator[1]}" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-F]\{6\}' | head -n1
}
indicator_is() { [ "$(indicator_colour)" = "$1" ]; }

case "$case_name" in
  serial)
    startup=$(ask written ZD2)
    check "start-up bytes F1 00 on ZD2 ($startup)" test "$(bytes "$startup")" = "F1 00"
    check "the caption names ZD2 ($caption)" test "$caption" = "$title (ZD2)"
    # The others' fuses trip: the indicator, which shows ZD2's, stays lime until ZD2's does.
    ask fuse tripped ZD1 >/dev/null
    ask fuse tripped - >/dev/null
    check "the indicator lime while ZD2's fuse holds" eventually indicator_is "#00FF00"
    sleep 0.5
    check "still lime after the others' fuses tripped" indicator_is "#00FF00"
    ask fuse tripped ZD2 >/dev/null
    check "the indicator red once ZD2's fuse trips" eventually indicator_is "#FF0000"
    ask fuse holds ZD2 >/dev/null
    xdotool mousemove --window "$window" "${bar_volt[@]}" click 1 key End
    check "the preview shows 24,0" eventually shows 24,0 1
    press_set
    check "the readout shows the Set" eventually shows 24,0 2
    setting=$(ask written ZD2)
    check "the Set's codes reached ZD2 ($setting)" test "$(bytes "$setting")" = "F0 00"
    check "no other chip touched" untouched $(others_than ZD2)
    check "nothing said of the other supplies" eval '! grep -q "^zdroj: .*zdroj\|sériov" "$errors"'
    kill -TERM "$pid"
    check "SIGTERM: exit code 0" eventually exited_with 0
    check "SIGTERM: ZD2 released once" test "$(ask claims ZD2)" = "claims 1 releases 1"
    ask quit >/dev/null
    ;;
  first)
    taken=
    for device in ZD1 ZD2 -; do
      startup=$(ask written "$device")
      [ -z "$startup" ] && continue
      check "start-up bytes F1 00 on $device ($startup)" test "$(bytes "$startup")" = "F1 00"
      taken+=$device
    done
    check "one supply taken (${taken:-none})" eval '[[ "$taken" =~ ^(ZD1|ZD2|-)$ ]]'
    check "the caption as ever ($caption)" test "$caption" = "$title"
    check "no other chip touched" untouched $(others_than "$taken")
    # Qt and the sound system may have their say too; the supplies' lines are the program's.
    line=$(grep "^zdroj: .*zdroj" "$errors" || true)
    start="zdroj: připojeno je víc zdrojů; použit první ($(named "$taken")), další: "
    end="; jiný vybere volba --serial"
    check "one line on standard error ($line)" test "$(wc -l <<<"$line")" -eq 1
    check "the line names the one taken and the option" \
      eval '[[ "$line" == "$start"*"$end" ]]'
    listed=${line#"$start"}
    listed=${listed%"$end"}
    want=$(for device in $(others_than "$taken"); do
      [ "$device" = A10K1234 ] || named "$device"
    done | sort | paste -sd'|')
    check "the line names the other two ($listed)" \
      test "$(sed 's/, /\n/g' <<<"$listed" | sort | paste -sd'|')" = "$want"
    kill -TERM "$pid"
    check "SIGTERM: exit code 0" eventually exited_with 0
    ask quit >/dev/null
    ;;
  absent)
    check "the box: PC není spojené se zdrojem!!!" eventually shows "PC není spojené se zdrojem!!!" 1
    check "the box's caption ($caption)" test "$caption" = "Zdroj 0-30V a 0-2A"
    check "no chip touched" untouched "${devices[@]}"
    xdotool windowfocus --sync "$window" key Return
    check "exit code 1 once the box is closed" eventually exited_with 1
    check "the line names ZD9 and the supplies there" grep -qE \
      "^zdroj: zdroj se sériovým číslem „ZD9“ není připojený; připojené zdroje: .+$" "$errors"
    listed=$(sed -n 's/^zdroj: zdroj se sériovým číslem „ZD9“ není připojený; připojené zdroje: //p' "$errors")
    check "the supplies there: ZD1, ZD2 and the one without a serial ($listed)" \
      test "$(sed 's/, /\n/g' <<<"$listed" | sort | paste -sd'|')" = \
      "$(printf '%s\n' "„ZD1“" "„ZD2“" "bez sériového čísla" | sort | paste -sd'|')"
    ask quit >/dev/null
    ;;
esac
trap - EXIT
finish
