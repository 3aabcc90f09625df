#!/usr/bin/env bash
# zdroj_usb_test.sh EMULATED_SUPPLY ZDROJ: the real program on an X display and a session bus,
# against the supply's FT232R emulated on USB, driven from outside as a user would drive it.
# The window's texts are read over the accessibility bus (tests/usb/window_texts.py), the fuse
# indicator's colour from a pixel; the bytes that reach the chip come from the emulation. What a
# screen reader gets is read there too: the names of the readouts, previews and bars with what
# they say, the fuse indicator's state in words, and the announcement of each change of it. Ends
# with the cable pulled while the program is idle.
set -euo pipefail
source "$(dirname "$0")/usb_session.sh"

# Start-up: 0xF1 and 0x00, the first after the 100 ms wait that follows the line settings.
startup=$(ask written)
check "start-up bytes F1 00 ($startup)" test "$(sed 's/@[0-9]*//g' <<<"$startup")" = "F1 00"
first_at=$(sed 's/^F1@\([0-9]*\).*/\1/' <<<"$startup")
check "start-up after the 100 ms wait (at $first_at ms)" test "$first_at" -ge 100

listen_for_changes

# Each readout and preview is named for what it shows, the bars for what they choose, and the
# indicator says in words that the fuse holds.
for line in "label: Skutečné napětí [V]: 00,0" "label: Skutečná proudová pojistka [A]: 0,00" \
            "label: Zvolené napětí [V]: 00,0" "label: Zvolená proudová pojistka [A]: 0,00" \
            "scroll bar: Volba napětí: 0" "scroll bar: Volba proudové pojistky: 0" \
            "image: Proudová pojistka: drží"; do
  check "reads $line" reads "$line"
done

indicator_is() { [ "$(indicator_colour)" = "$1" ]; }
indicator_colour() {
  import -window "$window" -crop "1x1+${indicator[0]}+${indicator[1]}" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-F]\{6\}' | head -n1
}

# A Set: both bars to their ends, 24,0 V and 2,00 A; the codes 0xF0 and 0xC8 reach the supply,
# and with both echoed the readouts show the previews' texts (each text then shows twice).
# On a loaded machine a key can reach the window before the click has given the bar the focus,
# so the click and End are sent again (up to 20 times) until the bar reads its end.
to_the_end() {  # to_the_end X Y NAME MAXIMUM
  for _ in $(seq 20); do
    xdotool mousemove --window "$window" "$1" "$2" click 1 key End
    reads "scroll bar: $3: $4" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
check "the voltage bar reads its end" to_the_end "${bar_volt[@]}" "Volba napětí" 240
check "the current bar reads its end" to_the_end "${bar_amper[@]}" "Volba proudové pojistky" 200
check "previews before the Set" eventually shows 24,0 1 2,00 1
press_set
check "readouts show the Set" eventually shows 24,0 2 2,00 2
setting=$(ask written)
check "the Set's codes reached the supply ($setting)" \
  test "$(sed 's/@[0-9]*//g' <<<"$setting")" = "F0 C8"

# CTS paints the fuse indicator red, and lime again once the fuse holds; a screen reader reads
# "vypadla", then "drží" again, and hears each change as it comes.
tripped="image: Proudová pojistka: vypadla"
holds="image: Proudová pojistka: drží"
description_changed=object:property-change:accessible-description
ask fuse tripped >/dev/null
check "indicator red while the fuse is tripped" eventually indicator_is "#FF0000"
check "the indicator reads vypadla" reads "$tripped"
check "the trip announced" eventually announced "$description_changed: $tripped" 1
ask fuse holds >/dev/null
check "indicator lime once the fuse holds" eventually indicator_is "#00FF00"
check "the indicator reads drží" reads "$holds"
check "the fuse holding again announced" eventually announced "$description_changed: $holds" 1

# DSR with 0xFF 0xFF waiting: the readouts show 25,5 and 2,55, texts no bar can choose.
ask values 255 255 >/dev/null
check "readouts show 25,5 and 2,55" eventually shows 25,5 1 2,55 1
# The readouts say what the supply reports, the previews what the bars still choose.
for line in "label: Skutečné napětí [V]: 25,5" "label: Skutečná proudová pojistka [A]: 2,55" \
            "label: Zvolené napětí [V]: 24,0" "label: Zvolená proudová pojistka [A]: 2,00"; do
  check "reads $line" reads "$line"
done

# A wrong echo: the error box, and the program goes on once it is closed.
ask reply wrong >/dev/null
press_set
check "a wrong echo shows Chyba komunikace" eventually error_box_up
close_box
check "the box closes" eventually eval '! error_box_up'
check "running on after the failed Set" test "$(ask status)" = running
ask reply echo >/dev/null

# Seconds of polls later, each change of the fuse was still announced once: none of the polls
# that found the fuse as shown announced anything.
check "the trip still announced once" announced "$description_changed: $tripped" 1
check "holding again still announced once" announced "$description_changed: $holds" 1

# The cable pulled while the program only polls.
ask unplug >/dev/null
ends_with_the_loss_box "unplugged while idle"
trap - EXIT
finish
