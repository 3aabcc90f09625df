#!/usr/bin/env bash
# zdroj_usb_test.sh EMULATED_SUPPLY ZDROJ: the real program on an X display and a session bus,
# against the supply's FT232R emulated on USB, driven from outside as a user would drive it.
# The window's texts are read over the accessibility bus (tests/usb/window_texts.py), the fuse
# indicator's colour from a pixel; the bytes that reach the chip come from the emulation. Ends
# with the cable pulled while the program is idle.
set -euo pipefail
source "$(dirname "$0")/usb_session.sh"

# Start-up: 0xF1 and 0x00, the first after the 100 ms wait that follows the line settings.
startup=$(ask written)
check "start-up bytes F1 00 ($startup)" test "$(sed 's/@[0-9]*//g' <<<"$startup")" = "F1 00"
first_at=$(sed 's/^F1@\([0-9]*\).*/\1/' <<<"$startup")
check "start-up after the 100 ms wait (at $first_at ms)" test "$first_at" -ge 100

indicator_is() { [ "$(indicator_colour)" = "$1" ]; }
indicator_colour() {
  import -window "$window" -crop "1x1+${indicator[0]}+${indicator[1]}" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-F]\{6\}' | head -n1
}

# A Set: both bars to their ends, 24,0 V and 2,00 A; the codes 0xF0 and 0xC8 reach the supply,
# and with both echoed the readouts show the previews' texts (each text then shows twice).
xdotool mousemove --window "$window" "${bar_volt[@]}" click 1 key End
xdotool mousemove --window "$window" "${bar_amper[@]}" click 1 key End
check "previews before the Set" eventually shows 24,0 1 2,00 1
press_set
check "readouts show the Set" eventually shows 24,0 2 2,00 2
setting=$(ask written)
check "the Set's codes reached the supply ($setting)" \
  test "$(sed 's/@[0-9]*//g' <<<"$setting")" = "F0 C8"

# CTS paints the fuse indicator red, and lime again once the fuse holds.
ask fuse tripped >/dev/null
check "indicator red while the fuse is tripped" eventually indicator_is "#FF0000"
ask fuse holds >/dev/null
check "indicator lime once the fuse holds" eventually indicator_is "#00FF00"

# DSR with 0xFF 0xFF waiting: the readouts show 25,5 and 2,55, texts no bar can choose.
ask values 255 255 >/dev/null
check "readouts show 25,5 and 2,55" eventually shows 25,5 1 2,55 1

# A wrong echo: the error box, and the program goes on once it is closed.
ask reply wrong >/dev/null
press_set
check "a wrong echo shows Chyba komunikace" eventually error_box_up
close_box
check "the box closes" eventually eval '! error_box_up'
check "running on after the failed Set" test "$(ask status)" = running
ask reply echo >/dev/null

# The cable pulled while the program only polls.
ask unplug >/dev/null
ends_with_the_loss_box "unplugged while idle"
trap - EXIT
finish
