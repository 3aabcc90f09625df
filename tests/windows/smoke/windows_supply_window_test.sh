#!/usr/bin/env bash
# windows_supply_window_test.sh STANDIN_FOLDER: zdroj.exe under wine on the stand-in FTD2XX.DLL.
# The start-up reaches the stand-in in order (open by description, 9600 baud, the time-outs, the
# wait, the two start-up bytes with their reads), then the status polls about every 100 ms; Set
# with both bars moved is one exchange of two bytes; CTS turns the indicator red and the alarm
# is heard (wine's ALSA output into a file, measured with sox); a wrong echo brings up the box.
. "$(dirname "$0")/wine_session.sh"
driver_beside "$1"
caption="Laboratorní zdroj 0-24V a 0-2A"
box_caption=PELMARIX  # the failed setting's box, as the original program named it
log=$work/standin.log
export ZDROJ_STANDIN_LOG="Z:$log" ZDROJ_STANDIN_CONTROL="Z:$work/control"
echo "devices=Power Supply/ZD000001" >"$work/control"
# The alarm into a WAV file: ALSA's file plugin, in this HOME's .asoundrc (wine_session.sh).
cat >"$work/.asoundrc" <<EOS
pcm.!default { type file slave.pcm "null" file "$work/alarm.wav" format "wav" }
EOS

start_program zdroj "$work/out" "$work/err"
zdroj=$started
window=$(wait_for_window "$caption" 120) || { echo "no window: $(cat "$work/err")" >&2; exit 1; }
read -r size left top < <(client_area "$caption")
# click X Y: a click at a point of the client area, the pointer moved there from outside it
# (wine takes a press without a motion before it for one at the old place).
click() {
  xdotool mousemove --window "$window" 1 1
  xdotool mousemove --window "$window" $((left + $1)) $((top + $2)) click 1
}
check "the polls run" wait_for_line "$log" 'FT_GetModemStatus' 30
sleep 2  # some twenty polls

# The start-up calls in order, each the first of its kind.
first_line() { grep -n -m1 -E "$1" "$log" | cut -d: -f1; }
open=$(first_line ' FT_OpenEx description "Power Supply" -> FT_OK$')
baud=$(first_line ' FT_SetBaudRate 9600 -> FT_OK$')
timeouts=$(first_line ' FT_SetTimeouts 100 100 -> FT_OK$')
startup1=$(first_line ' FT_Write f1 -> FT_OK 1$')
startup2=$(first_line ' FT_Write 00 -> FT_OK 1$')
poll=$(first_line ' FT_GetModemStatus ')
check "start-up in order: open $open, baud $baud, time-outs $timeouts, f1 $startup1, 00 $startup2, poll $poll" \
  test -n "$open" -a -n "$poll" -a "${open:-0}" -lt "${baud:-0}" -a "${baud:-0}" -lt "${timeouts:-0}" \
  -a "${timeouts:-0}" -lt "${startup1:-0}" -a "${startup1:-0}" -lt "${startup2:-0}" \
  -a "${startup2:-0}" -lt "${poll:-0}"
ms() { sed -n "${1}p" "$log" | cut -d' ' -f1; }
waited=$(awk -v a="$(ms "$timeouts")" -v b="$(ms "$startup1")" 'BEGIN { printf "%d", b - a }')
check "at least 100 ms before the first start-up byte (${waited} ms)" test "$waited" -ge 99
check "a read after each start-up byte" \
  test "$(sed -n "$((startup1 + 1))p;$((startup2 + 1))p" "$log" | grep -c ' FT_Read ')" -eq 2
# The poll's timer: the median gap between status reads, loose for a loaded machine.
median=$(grep ' FT_GetModemStatus ' "$log" | awk 'NR > 1 { print $1 - last } { last = $1 }' |
         sort -n | awk '{ gap[NR] = $1 } END { printf "%d", gap[int((NR + 1) / 2)] }')
check "polls about every 100 ms (median gap $median ms)" test "$median" -ge 90 -a "$median" -le 250

# Set with both bars moved to their ends: one exchange, voltage f0 then current c8.
before=$(wc -l <"$log")
click 300 440
xdotool key End
click 300 464
xdotool key End
sleep 0.5
click 296 368
check "the exchange reached the stand-in" wait_for_line "$log" ' FT_Write c8 -> FT_OK 1$' 30
sleep 1
settings=$(tail -n +"$((before + 1))" "$log" | grep -E ' FT_Write ' | sed 's/^[0-9.]* //' | tr '\n' '|')
check "one exchange: f0 then c8 ($settings)" \
  test "$settings" = "FT_Write f0 -> FT_OK 1|FT_Write c8 -> FT_OK 1|"

# The fuse trips: CTS. The indicator turns red and the alarm plays.
echo "fuse=1" >>"$work/control"
# The next poll reads it: up to 30 s on a loaded machine, though it is 100 ms.
for _ in $(seq 60); do
  sleep 0.5
  import -window "$window" -crop "$size+$left+$top" +repage "$work/tripped.png"
  red=$(convert "$work/tripped.png" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" \
        -crop "1x1+308+196" +repage info:)
  [ "$red" = "255,0,0" ] && break
done
sleep 1  # the alarm plays on
cp "$work/tripped.png" "$ZDROJ_WINDOWS_BUILD/tests/windows/smoke/tripped.png"
check "indicator red while tripped ($red)" test "$red" = "255,0,0"
sed -i '/^fuse=/d' "$work/control"

# A wrong echo: the failed setting's box.
echo "reply=wrong" >>"$work/control"
before=$(wc -l <"$log")
click 296 368
boxes=0
for _ in $(seq 150); do
  boxes=$( (xdotool search --onlyvisible --name "^$box_caption\$" 2>/dev/null || true) | wc -l)
  [ "$boxes" -ge 1 ] && break
  sleep 0.2
done
check "a wrong echo brings up the box ($boxes named $box_caption; the stand-in: $(tail -n +"$before" \
  "$log" | grep -E 'FT_(Write|Read) ' | sed 's/^[0-9.]* //' | tr '\n' '|'))" test "$boxes" -eq 1
xdotool key Return
sleep 1
kill "$zdroj" 2>/dev/null || true
wait_exit "$zdroj" 30 >/dev/null

# The alarm as the sound card would have played it.
if [ -s "$work/alarm.wav" ]; then
  amplitude=$(sox "$work/alarm.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
else
  amplitude=0
fi
check "the alarm was heard (maximum amplitude ${amplitude})" \
  awk -v a="$amplitude" 'BEGIN { exit !(a > 0.3) }'
finish
