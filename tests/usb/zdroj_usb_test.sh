#!/usr/bin/env bash
# zdroj_usb_test.sh EMULATED_SUPPLY ZDROJ: the real program on an X display and a session bus,
# against the supply's FT232R emulated on USB, driven from outside as a user would drive it.
# The window's texts are read over the accessibility bus (tests/usb/window_texts.py), the fuse
# indicator's colour from a pixel; the bytes that reach the chip come from the emulation.
set -euo pipefail
supply_tool=$1
program=$2
here=$(cd "$(dirname "$0")" && pwd)
texts() { "$here/window_texts.py" "$pid"; }

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
# Waits up to 5 s for a condition that the program reaches on its own ticks; the condition is a
# command, run anew each time.
eventually() {
  for _ in $(seq 50); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

trap 'kill "${pid:-}" 2>/dev/null || true' EXIT

# The accessibility bus first, so that the program finds it as it starts.
"$here/window_texts.py" 0 >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
coproc SUPPLY { LC_ALL=cs_CZ.UTF-8 LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" "$program"; }
supply_in=${SUPPLY[1]}
supply_out=${SUPPLY[0]}
ask() {  # ask COMMAND: sends a command to the emulated supply and prints its answer
  echo "$*" >&"$supply_in"
  local answer
  read -r -t 10 answer <&"$supply_out"
  echo "$answer"
}
pid=$(ask pid)

window=$(timeout 90 xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
check "the window came up on the emulated supply" test -n "$window"

# Start-up: 0xF1 and 0x00, the first after the 100 ms wait that follows the line settings.
startup=$(ask written)
check "start-up bytes F1 00 ($startup)" test "$(sed 's/@[0-9]*//g' <<<"$startup")" = "F1 00"
first_at=$(sed 's/^F1@\([0-9]*\).*/\1/' <<<"$startup")
check "start-up after the 100 ms wait (at $first_at ms)" test "$first_at" -ge 100

# Places in the window's client area, from its layout.
bar_volt=(300 440)
bar_amper=(300 464)
button=(296 368)
indicator=(308 196)
press_set() { xdotool mousemove --window "$window" "${button[@]}" click 1; }
# shows TEXT COUNT [TEXT COUNT...]: the window shows each TEXT exactly COUNT times.
shows() {
  local all
  all=$(texts)
  while [ $# -gt 0 ]; do
    [ "$(grep -cx -- "$1" <<<"$all" || true)" -eq "$2" ] || return 1
    shift 2
  done
}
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

# A wrong echo: the error box.
box_up() { texts | grep -qx "Chyba komunikace"; }
box_gone() { ! box_up; }
close_box() {
  local box
  box=$(xdotool search --onlyvisible --pid "$pid" | grep -vx "$window" | head -n1)
  xdotool windowfocus --sync "$box" key Return
}
ask reply wrong >/dev/null
press_set
check "a wrong echo shows Chyba komunikace" eventually box_up
close_box
check "the box closes" eventually box_gone
ask reply echo >/dev/null

# The cable pulled mid-run: the program keeps running and answering, a Set reports the error.
ask unplug >/dev/null
sleep 1  # ten polls of a device that is gone
check "the program runs on after the unplug" test "$(ask status)" = running
xdotool mousemove --window "$window" "${bar_volt[@]}" click 1 key Home
check "the window still answers (preview 00,0)" eventually shows 00,0 1
press_set
check "a Set after the unplug shows Chyba komunikace" eventually box_up
close_box
check "still running after the failed Set" test "$(ask status)" = running
exited=$(ask quit)
check "ends when asked ($exited)" test "$exited" = "exited 143"
trap - EXIT

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
