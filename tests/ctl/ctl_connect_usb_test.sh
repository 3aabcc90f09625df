#!/usr/bin/env bash
# ctl_connect_usb_test.sh EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl --connect to zdroj-ctl serve on the
# supply's FT232R emulated on USB, where the wire tells: set as one exchange with both codes, a
# wrong echo as the service's error and exit 1, the fuse on CTS in status and watch
# --exit-on-trip, a setting refused under another client's lock (exit 6, nothing on the wire),
# and the cable pulled under a watch. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
source "$(dirname "$0")/../scpi/serve_session.sh"
ctl=$program  # the client runs beside the emulated bus, as a script on the lab PC would

# remote WANTED_CODE ARGS...: zdroj-ctl --connect to serve, its output in $work/rout, $work/rerr.
remote() {
  local wanted=$1 code=0
  shift
  timeout 20 "$ctl" --connect "127.0.0.1:$port" "$@" >"$work/rout" 2>"$work/rerr" || code=$?
  [ "$code" -eq "$wanted" ] || { echo "zdroj-ctl --connect $* exited $code: $(cat "$work/rerr")"; return 1; }
}

on_the_supply serve --listen 127.0.0.1:0
check "serve told its port" eventually has_port
port=$(told_port)
check "the start-up is over" test "$(scpi "*OPC?")" = 1
ask written >/dev/null

check "set 12 0.5 over SCPI" remote 0 set 12 0.5
check "set: the local command's line" grep -qx 'Nastaveno: 12,0 V, proudová pojistka 0,50 A' "$work/rout"
setting=$(ask written)
check "set: one exchange with both codes on the wire ($setting)" \
  test "$(sed 's/@[0-9]*//g' <<<"$setting")" = "78 32"

ask reply wrong >/dev/null
check "a wrong echo: exit 1" remote 1 set 5 0.5
check "a wrong echo: the service's error in one line" \
  test "$(cat "$work/rerr")" = "zdroj-ctl: Služba SCPI na 127.0.0.1:$port nastavení nepřijala: -240,\"Hardware error\""
ask reply echo >/dev/null

ask fuse tripped >/dev/null
tripped_status() { remote 0 status && grep -q '  pojistka VYPADLA' "$work/rout"; }
check "the fuse on CTS: status says VYPADLA" eventually tripped_status
check "watch --exit-on-trip: exit 3" remote 3 watch --exit-on-trip --format json
check "watch --exit-on-trip: the tripped line" grep -q '"fuse_tripped":true' "$work/rout"
ask fuse holds >/dev/null

# Another client holds the service's lock: set is refused with exit 6 and a line naming the owner
# as SYST:LOCK:OWN? names it, nothing of it reaches the wire, and reading stays open.
exec {owner}<>"/dev/tcp/127.0.0.1/$port"
echo "SYST:LOCK?;:SYST:LOCK:OWN?" >&"$owner"
read -r -t 5 -u "$owner" granted
check "the owner got the lock ($granted)" grep -qE '^1;"SCPI 127\.0\.0\.1:[0-9]+"$' <<<"$granted"
holder=$(sed 's/^1;"\(.*\)"$/\1/' <<<"$granted")
ask written >/dev/null
check "under the lock: set is exit 6" remote 6 set 7 0.7
check "under the lock: one line naming the owner ($(cat "$work/rerr"))" test "$(cat "$work/rerr")" = \
  "zdroj-ctl: Zdroj zamkl jiný klient ($holder); nastavení odmítnuto, nic se nezměnilo."
check "under the lock: off is exit 6 too" remote 6 off
check "under the lock: nothing on the wire" test -z "$(ask written)"
check "under the lock: status reads" remote 0 status
exec {owner}>&-
unlocked_set() { remote 0 set 7 0.7; }
check "the owner gone: set is made" eventually unlocked_set
written=$(ask written)
check "the owner gone: its exchange on the wire ($written)" test "$(sed 's/@[0-9]*//g' <<<"$written")" = "46 46"

# The cable pulled under a watch: the watch ends with 1 and says why in one line or two.
timeout 20 "$ctl" --connect "127.0.0.1:$port" watch >"$work/rout" 2>"$work/rerr" &
watcher=$!
started+=("$watcher")
wrote_a_line() { [ -s "$work/rout" ]; }
check "watch wrote its first line" eventually wrote_a_line
ask unplug >/dev/null
code=0
wait "$watcher" || code=$?
check "unplugged under a watch: exit 1 ($code)" test "$code" -eq 1
check "unplugged under a watch: said so ($(cat "$work/rerr"))" grep -qE \
  'ukončila spojení|zdroj je odpojený' "$work/rerr"
stop_supply
finish
