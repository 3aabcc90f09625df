#!/usr/bin/env bash
# serve_usb_flood_test.sh EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl serve on the supply's FT232R
# emulated on USB, one client writing 60 settings at once: on the wire (the emulated chip's log
# of the bytes written and the modem-status polls, in order) the two bytes of each setting come
# together with no other byte between them, the modem lines read between them (inside the
# setting's wait), polls keep coming between the settings, a second client is
# answered before the flood ends, and SIGTERM during a flood ends serve with 0, the rest of the
# flood not sent and the bridge closed once. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
source "$(dirname "$0")/serve_session.sh"

flood=60
# VOLT 1;CURR 1 and VOLT 2;CURR 1 by turns: codes 0A 64 and 14 64 on the wire.
flood_lines() {
  for ((index = 0; index < flood; index++)); do echo "VOLT $((1 + index % 2));CURR 1"; done
}

on_the_supply serve --listen 127.0.0.1:0
check "serve told its port" eventually has_port
port=$(told_port)
check "a first setting confirmed" test "$(scpi "VOLT 5;CURR 1" "*OPC?")" = 1
ask wire >/dev/null

exec {client}<>"/dev/tcp/127.0.0.1/$port"
{ flood_lines; echo "*OPC?"; } >&"$client"
# A second client while the flood runs: answered before the flood's *OPC?.
polite=$(scpi "VOLT?" 2>&1 || true)
check "a second client answered during the flood ($polite)" \
  eval '[[ $polite =~ ^[125]\.0$ ]] && ! read -r -t 0 -u "$client"'
status=0
read -r -t 60 -u "$client" done || status=$?
check "the flood answered its *OPC? after its settings ($done)" test "$status" -eq 0 -a "$done" = 1
wire=$(ask wire)

# The wire, token by token: a setting is a voltage code and the current code 64 right after it.
read -r -a events <<<"$wire"
# The lines read in the wait after the voltage code ("0A S 64") are no poll between settings.
settings=0 split=0 gaps_with_poll=0 polls_since=0 stray=0 watched=0
for ((i = 0; i < ${#events[@]}; i++)); do
  case ${events[i]} in
    S) polls_since=$((polls_since + 1)) ;;
    0A | 14)
      [ "$settings" -gt 0 ] && [ "$polls_since" -gt 0 ] && gaps_with_poll=$((gaps_with_poll + 1))
      j=$((i + 1))
      while [ "${events[j]:-}" = S ]; do j=$((j + 1)); done
      [ "$j" -gt $((i + 1)) ] && watched=$((watched + 1))
      [ "${events[j]:-}" = 64 ] || split=$((split + 1))
      settings=$((settings + 1)) polls_since=0
      i=$j
      ;;
    *) stray=$((stray + 1)) ;;
  esac
done
check "all $flood settings on the wire ($settings)" test "$settings" -eq "$flood"
check "no other byte between a setting's two bytes ($split split, $stray stray)" \
  test "$split" -eq 0 -a "$stray" -eq 0
# A read of the lines is due inside nearly every setting's first wait: asked of half of them.
check "the lines read between a setting's two bytes ($watched of $flood)" \
  test "$watched" -ge $((flood / 2))
# The poll keeps its period while settings wait in line, so most gaps between two settings hold
# one: asked of half of them, whatever the machine's load.
check "polls between the flood's settings ($gaps_with_poll of $((flood - 1)) gaps)" \
  test "$gaps_with_poll" -ge $(((flood - 1) / 2))
exec {client}>&-

# SIGTERM one second into a flood: exit code 0 long before the rest of the flood could run,
# what was sent is whole settings only, and the bridge closed once.
ask wire >/dev/null
exec {client}<>"/dev/tcp/127.0.0.1/$port"
flood_lines >&"$client"
sleep 1
kill -TERM "$(ask pid)"
check "SIGTERM during the flood: exit code 0" eventually exited_with 0
wire=$(ask wire)
read -r -a events <<<"$wire"
bytes=0
for event in "${events[@]}"; do [ "$event" = S ] || bytes=$((bytes + 1)); done
check "SIGTERM: whole settings only, about a second's worth of the flood's twelve ($bytes bytes)" \
  test $((bytes % 2)) -eq 0 -a "$bytes" -lt 30
check "SIGTERM: the bridge closed once" test "$(ask claims)" = "claims 1 releases 1"
exec {client}>&-
stop_supply
finish
