#!/usr/bin/env bash
# serve_usb_test.sh EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl serve on the supply's FT232R emulated on
# USB, driven by a PyVISA client: the bytes of one line's setting on the wire, a wrong echo as
# -240, the fuse on CTS in the trip and status queries, SIGTERM, and with --exit-on-loss the
# cable pulled under a connected client and while serve is still opening the supply. Needs
# ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
source "$(dirname "$0")/serve_session.sh"

on_the_supply serve --listen 127.0.0.1:0
check "serve told its port" eventually has_port
port=$(told_port)
# serve listens before it opens the supply, and answers once the start-up is over.
check "the first client is answered" test "$(scpi "*OPC?")" = 1
startup=$(ask written)
check "start-up bytes F1 00 ($startup)" test "$(sed 's/@[0-9]*//g' <<<"$startup")" = "F1 00"

# One line, one exchange: 12 V and 0,5 A go out as 0x78 0x32, once.
check "VOLT 12;CURR 0.5 confirmed" \
  test "$(scpi "VOLT 12;CURR 0.5" "*OPC?" "VOLT?;CURR?" "SYST:ERR?")" = '1
12.0;0.50
0,"No error"'
setting=$(ask written)
check "the setting's bytes on the wire, once ($setting)" \
  test "$(sed 's/@[0-9]*//g' <<<"$setting")" = "78 32"

# The supply echoes wrongly: the setting is the client's -240, and serve runs on.
ask reply wrong >/dev/null
check "a wrong echo is -240 in SYST:ERR?" test "$(scpi "VOLT 5;SYST:ERR?;:SYST:ERR?")" = \
  '-240,"Hardware error";0,"No error"'
ask reply echo >/dev/null
check "serve runs on after the wrong echo" test "$(ask status)" = running
check "the failed setting is not shown as the supply's" test "$(scpi "VOLT?")" = 12.0

# The fuse on CTS: the trip query and the questionable condition, within a few polls.
trip_and_condition() { [ "$(scpi "CURR:PROT:TRIP?;:STAT:QUES:COND?")" = "$1" ]; }
ask fuse tripped >/dev/null
check "fuse tripped: CURR:PROT:TRIP? 1, STAT:QUES:COND? 2" eventually trip_and_condition "1;2"
ask fuse holds >/dev/null
check "fuse holds: 0 and 0 again" eventually trip_and_condition "0;0"

# SIGTERM: exit code 0, the supply's interface released once.
kill -TERM "$(ask pid)"
check "SIGTERM: exit code 0" eventually exited_with 0
check "SIGTERM: the bridge closed once" test "$(ask claims)" = "claims 1 releases 1"
stop_supply

# --exit-on-loss, the cable pulled while a client is connected: exit code 1, the loss told, the
# client's connection closed by serve.
on_the_supply serve --exit-on-loss --listen 127.0.0.1:0
check "serve told its port again" eventually has_port
port=$(told_port)
exec {client}<>"/dev/tcp/127.0.0.1/$port"
echo "*OPC?" >&"$client"
read -r -t 5 -u "$client" answer
check "the connected client is served ($answer)" test "$answer" = 1
ask unplug >/dev/null
check "unplug: exit code 1" eventually exited_with 1
check "unplug: the loss on standard error" grep -qx \
  "zdroj-ctl: spojení se zdrojem se ztratilo: jeho USB převodník zmizel (vytažený kabel nebo vypnutý zdroj)" \
  "$work/err"
status=0
read -r -t 5 -u "$client" answer || status=$?
check "unplug: the client's connection closed (read: $status, not a timeout)" test "$status" -eq 1
exec {client}>&-
stop_supply

# The cable pulled during the start, as the first start-up byte reaches the supply: serve
# listens first, then opens, and a client that connected meanwhile waits. A loss all the same:
# the loss line, exit code 1, and that client's connection closed.
on_the_supply serve --exit-on-loss --listen 127.0.0.1:0
check "start: serve told its port" eventually has_port
port=$(told_port)
exec {client}<>"/dev/tcp/127.0.0.1/$port"
check "start: unplugged as the start-up began" test "$(ask unplug on-write)" = ok
check "start: exit code 1" eventually exited_with 1
check "start: the loss on standard error" grep -qx \
  "zdroj-ctl: spojení se zdrojem se ztratilo: jeho USB převodník zmizel (vytažený kabel nebo vypnutý zdroj)" \
  "$work/err"
status=0
read -r -t 5 -u "$client" answer 2>/dev/null || status=$?
check "start: the waiting client's connection closed (read: $status, not a timeout)" \
  test "$status" -eq 1
exec {client}>&-
stop_supply
finish
