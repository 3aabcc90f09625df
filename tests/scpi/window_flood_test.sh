#!/usr/bin/env bash
# window_flood_test.sh EMULATED_SUPPLY ZDROJ: the window with --listen on the supply's FT232R
# emulated on USB while a client writes 60 settings at once, judged by the order on the wire
# (the emulated chip's log of the bytes written and the modem-status polls): CTS raised during
# the flood paints the indicator red and sounds the alarm within a few of the flood's settings,
# not after them; a
# Nastavit click takes its turn among them; SIGTERM during a flood ends the window with 0, with
# whole settings only on the wire and the bridge closed once. Runs under
# tests/monitoring/alarm_sound_test.sh, whose null sink's monitor it records.
set -euo pipefail
program_arguments=(--listen 127.0.0.1:0)
source "$(dirname "$0")/../usb/usb_session.sh"

flood=60
# VOLT 1;CURR 1 and VOLT 2;CURR 1 by turns: codes 0A 64 and 14 64 on the wire.
flood_lines() {
  for ((index = 0; index < flood; index++)); do echo "VOLT $((1 + index % 2));CURR 1"; done
}
# settings WIRE: the settings in a stretch of the wire, one "VV CC" a line, polls left out; a
# stretch taken in the middle of a setting starts with that setting's current code (64 or C8).
settings() {
  tr ' ' '\n' <<<"$1" | grep -vx 'S' | grep . | sed '1{/^\(64\|C8\)$/d}' | paste -d' ' - - || true
}
indicator_is() {
  [ "$(import -window "$window" -crop "1x1+${indicator[0]}+${indicator[1]}" -depth 8 txt:- \
    2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1)" = "$1" ]
}
recording=$(mktemp)
parec --device="$ZDROJ_ALARM_MONITOR" --format=s16le --rate=44100 --channels=1 \
  --latency-msec=20 >"$recording" &
recorder=$!
# sounding_after BYTES: the recording is loud somewhere past its first BYTES (10 ms windows).
sounding_after() {
  /usr/bin/python3 - "$recording" "$1" <<'END'
import math, struct, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]) // 2 * 2:]
window = 441 * 2
for first in range(0, len(data) - window + 1, window):
    samples = struct.unpack(f"<{window // 2}h", data[first:first + window])
    if math.sqrt(sum(x * x for x in samples) / len(samples)) > 0.05 * 32768:
        sys.exit(0)
sys.exit(1)
END
}
told_port() { sed -n 's/^zdroj: SCPI naslouchá na 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$errors"; }
check "the window told its port" eventually eval '[ -n "$(told_port)" ]'
port=$(told_port)

# The window's own setting differs from the flood's: the current bar at its end, 2,00 A (C8).
xdotool mousemove --window "$window" "${bar_amper[@]}" click 1 key End
sleep 0.5
ask wire >/dev/null

exec {client}<>"/dev/tcp/127.0.0.1/$port"
{ flood_lines; echo "*OPC?"; } >&"$client"
sleep 0.5
ask wire >/dev/null
press_set
sleep 0.6
after_click=$(ask wire)

check "silence before the trip" eval '! sounding_after 0'
recorded=$(stat -c %s "$recording")
ask fuse tripped >/dev/null
check "indicator red during the flood" eventually indicator_is "#FF0000"
check "the alarm sounds during the flood" eventually sounding_after "$recorded"
wire=$(ask wire)
after_click+=" $wire"
since_trip=$(settings "$wire" | wc -l)
# Before the change every setting held the loop, and the indicator turned only once the flood
# had ended; a few settings pass while the screen is read.
check "red and sounding within a few of the flood's settings ($since_trip since the trip)" \
  test "$since_trip" -le 10
ask fuse holds >/dev/null
check "indicator lime again" eventually indicator_is "#00FF00"

status=0
read -r -t 60 -u "$client" done || status=$?
check "the flood answered its *OPC? ($done)" test "$status" -eq 0 -a "$done" = 1
wire=$(ask wire)
after_click=$(settings "$after_click $wire")
# Sources take turns, one setting each: the click's comes once the setting on the wire is done,
# or the one after, while most of the flood is still to come.
window_turn=$(grep -n ' C8$' <<<"$after_click" | head -n1 | cut -d: -f1 || true)
flood_after=$(grep -c ' 64$' <<<"$after_click" || true)
check "the click's setting at its turn: the ${window_turn:-missing}th after the click, with $flood_after of the flood's after it" \
  test -n "$window_turn" -a "${window_turn:-99}" -le 3 -a "$flood_after" -gt 30
exec {client}>&-

# SIGTERM one second into a flood: what reached the wire since the flood began is whole settings,
# about a second's worth, where the flood is twelve seconds'.
ask wire >/dev/null
exec {client}<>"/dev/tcp/127.0.0.1/$port"
flood_lines >&"$client"
sleep 1
kill -TERM "$pid"
check "SIGTERM during the flood: exit code 0" eventually exited_with 0
wire=$(ask wire)
read -r -a events <<<"$wire"
bytes=0
for event in "${events[@]}"; do [ "$event" = S ] || bytes=$((bytes + 1)); done
check "SIGTERM: whole settings only, far fewer than the flood ($bytes bytes)" \
  test $((bytes % 2)) -eq 0 -a "$bytes" -lt 30
check "SIGTERM: the bridge closed once" test "$(ask claims)" = "claims 1 releases 1"
exec {client}>&-
ask quit >/dev/null
kill "$recorder" 2>/dev/null || true
rm -f "$recording"
finish
