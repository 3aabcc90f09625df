#!/usr/bin/env bash
# window_listen_test.sh EMULATED_SUPPLY ZDROJ ZDROJ_DEMO: the window with --listen on the
# supply's FT232R emulated on USB, on an X display and a session bus: a client's setting goes to
# the supply as one exchange and shows in the readouts (read over AT-SPI) while the bars and
# previews stay; the fuse on CTS still paints the indicator; SIGTERM ends it with 0 and the
# bridge closed once. An address it cannot listen on ends it with 1 before the supply is opened;
# a supply lost leaves the service answering while the loss's box is up (settings -240).
# Without --listen (zdroj-demo) the program listens on nothing.
set -euo pipefail
demo=$3
program_arguments=(--listen 127.0.0.1:0)
source "$(dirname "$0")/../usb/usb_session.sh"
scpi_here=$(cd "$(dirname "$0")" && pwd)

scpi() { "$scpi_here/scpi_ask.py" "$port" "$@"; }
listening_of() { ss -Hltnp | grep "pid=$1," | awk '{print $4}' || true; }
state() { "$scpi_here/window_state.py" "$pid"; }
# The state with the readouts' two lines left out: the previews and the bars.
bars_and_previews() { grep -v '^VoltAkt=\|^AmperAkt=' <<<"$1"; }
indicator_is() { [ "$(indicator_colour)" = "$1" ]; }
indicator_colour() {
  import -window "$window" -crop "1x1+${indicator[0]}+${indicator[1]}" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-F]\{6\}' | head -n1
}

told_port() { sed -n 's/^zdroj: SCPI naslouchá na 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$errors"; }
check "the window told its port" eventually eval '[ -n "$(told_port)" ]'
port=$(told_port)
check "the window listens on 127.0.0.1:$port only" \
  test "$(listening_of "$pid")" = "127.0.0.1:$port"
startup=$(ask written)
check "start-up bytes F1 00 ($startup)" test "$(sed 's/@[0-9]*//g' <<<"$startup")" = "F1 00"

# A client's setting: one exchange, 0x7B 0x96, and the readouts show it; the bars and the
# previews, which are what the user chose, stay as they were: the current bar at its end.
xdotool mousemove --window "$window" "${bar_amper[@]}" click 1 key End
check "the current bar moved to 2,00" eventually eval 'state | grep -qx "Amper=2,00"'
before=$(state)
check "the client's setting confirmed" \
  test "$(scpi "VOLT 12.3;CURR 1.5" "*OPC?;:SYST:ERR?")" = '1;0,"No error"'
setting=$(ask written)
check "the setting's bytes on the wire, once ($setting)" \
  test "$(sed 's/@[0-9]*//g' <<<"$setting")" = "7B 96"
readouts_show() { state | grep -qx "VoltAkt=12,3" && state | grep -qx "AmperAkt=1,50"; }
check "the readouts show 12,3 and 1,50" eventually readouts_show
after=$(state)
check "the bars and previews as they were ($(bars_and_previews "$after" | tr '\n' ' '))" \
  test "$(bars_and_previews "$after")" = "$(bars_and_previews "$before")"

# CTS still paints the indicator red while clients are served, and lime once the fuse holds.
ask fuse tripped >/dev/null
check "indicator red while the fuse is tripped" eventually indicator_is "#FF0000"
check "the client sees the trip" test "$(scpi "CURR:PROT:TRIP?")" = 1
ask fuse holds >/dev/null
check "indicator lime once the fuse holds" eventually indicator_is "#00FF00"

# SIGTERM closes the window as its close button does: exit code 0, the bridge closed once.
kill -TERM "$pid"
check "SIGTERM: exit code 0" eventually exited_with 0
check "SIGTERM: the bridge closed once" test "$(ask claims)" = "claims 1 releases 1"
ask quit >/dev/null

# An address that is not this machine's: exit code 1 with the reason, and the supply never
# opened, so nothing was sent to it.
coproc BAD {
  LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" "$program" --listen 192.0.2.1:5999 2>>"$errors"
}
ask_bad() {
  echo "$*" >&"${BAD[1]}"
  local line
  read -r -t 10 line <&"${BAD[0]}"
  echo "$line"
}
check "--listen 192.0.2.1:5999: exit code 1" eventually eval '[ "$(ask_bad status)" = "exited 1" ]'
check "--listen 192.0.2.1:5999: the reason" \
  grep -q "^zdroj: SCPI nemůže naslouchat na 192.0.2.1:5999: ." "$errors"
check "--listen 192.0.2.1:5999: the supply not opened" \
  test "$(ask_bad claims)" = "claims 0 releases 0"
check "--listen 192.0.2.1:5999: nothing written to the supply" test -z "$(ask_bad written)"
ask_bad quit >/dev/null

# A supply lost while a client is connected: the service goes on while the loss's box holds
# the window, as zdroj-ctl serve's does: the client stays, its queries are answered, its
# settings are -240 "supply lost", and STAT:QUES:COND? has bit 9.
lost_errors=$(mktemp)
coproc LOST {
  LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" "$program" --listen 127.0.0.1:0 2>"$lost_errors"
}
ask_lost() {
  echo "$*" >&"${LOST[1]}"
  local line
  read -r -t 10 line <&"${LOST[0]}"
  echo "$line"
}
lost_pid=$(ask_lost pid)
lost_port() { sed -n 's/^zdroj: SCPI naslouchá na 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$lost_errors"; }
check "the second window told its port" eventually eval '[ -n "$(lost_port)" ]'
check "a client is served before the loss" \
  test "$("$scpi_here/scpi_ask.py" "$(lost_port)" "CURR:PROT:TRIP?")" = 0
exec 4<>"/dev/tcp/127.0.0.1/$(lost_port)"
ask_lost written >/dev/null
ask_lost unplug >/dev/null
check "the loss is told" eventually grep -q '^zdroj: spojení se zdrojem se ztratilo' "$lost_errors"
loss_box() {
  xdotool search --all --onlyvisible --pid "$lost_pid" --name '^Zdroj 0-30V a 0-2A$' 2>/dev/null
}
check "the loss's box is up" eventually eval '[ -n "$(loss_box)" ]'
check "while it is up the service listens" test -n "$(listening_of "$lost_pid")"
echo 'APPL 5,1;*OPC?;:SYST:ERR?;:STAT:QUES:COND?;*IDN?' >&4
answer=
read -r -t 10 -u 4 answer || true
check "... and the connected client is answered: settings -240 supply lost ($answer)" \
  eval '[[ "$answer" =~ ^1\;-240,\"Hardware\ error\;\ supply\ lost\"\;512\;zdroj, ]]'
check "... with nothing on the wire" test -z "$(ask_lost written)"
exec 4>&-
kill -TERM "$lost_pid"
check "the loss: exit code 1 once the box is closed" eventually eval '[ "$(ask_lost status)" = "exited 1" ]'
ask_lost quit >/dev/null
cat "$lost_errors" >>"$errors"
rm -f "$lost_errors"

# Without --listen the program owns no listening socket.
"$demo" 2>>"$errors" &
demo_pid=$!
trap 'kill "$demo_pid" 2>/dev/null || true; rm -f "$errors"' EXIT
check "zdroj-demo's window came up" test -n "$(timeout 90 xdotool search --sync --onlyvisible \
  --pid "$demo_pid" | head -n1)"
check "without --listen nothing listens ($(listening_of "$demo_pid" | tr '\n' ' '))" \
  test -z "$(listening_of "$demo_pid")"
kill -TERM "$demo_pid"
status=0
wait "$demo_pid" || status=$?
check "zdroj-demo: exit code 0 on SIGTERM" test "$status" -eq 0
trap - EXIT
finish
