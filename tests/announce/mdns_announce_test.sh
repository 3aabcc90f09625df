#!/usr/bin/env bash
# mdns_announce_test.sh ZDROJ_CTL ZDROJ_DEMO [EMULATED_SUPPLY ZDROJ]: the announcement on the
# local network, inside a network namespace with its own avahi-daemon and system bus.
# zdroj-ctl serve with SCPI and the page on a non-loopback address is found by avahi-browse
# (both services) and lxi discover with its address, port and TXT record, and is gone once it
# ended; from that address a setting without the token is refused and counted in /metrics, and
# /lxi/identification names the SCPI socket there. On loopback nothing is announced; the window
# (zdroj-demo --listen --http) is announced too, and serves /metrics; a second instrument of the same name renames itself;
# the window on the supply's FT232R emulated on USB withdraws as soon as the supply is lost,
# while its box is still open, and announces again when it is plugged back. Without a daemon the program says so in one line and serves as
# before. Needs root and, for the last part, ZDROJ_UMOCKDEV_PRELOAD.
source "$(dirname "$0")/mdns_network.sh"
ctl=$1
demo=$2
emulated_supply=${3:-}
window=${4:-}
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

told_port() { sed -n 's/^[a-z-]*: SCPI naslouchá na [0-9.]*:\([0-9]*\)$/\1/p' "$1"; }
has_port() { [ -n "$(told_port "$1")" ]; }
announced() { grep -q "ohlášeno v místní síti (mDNS) jako" "$1"; }
# The resolved services of a type (_scpi-raw._tcp unless named), one "NAME;ADDRESS;PORT;TXT" a
# line.
browse() {
  timeout 20 avahi-browse -rpt "${1:-_scpi-raw._tcp}" |
    awk -F';' '$1 == "=" {print $4";"$8";"$9";"$10}'
}
none_found() { [ -z "$(browse)" ] && [ -z "$(browse _http._tcp)" ]; }
idn() {  # idn PORT: *IDN? over the raw socket
  exec 3<>"/dev/tcp/192.0.2.1/$1"
  printf '*IDN?\n' >&3
  local answer
  read -r -t 5 answer <&3 || true
  exec 3>&-
  echo "$answer"
}
stop() {  # stop PID: SIGTERM; its exit code in $status
  kill -TERM "$1"
  status=0
  wait "$1" || status=$?
}

check "the test's avahi-daemon started" avahi_start

# zdroj-ctl serve on the namespace's address, with the page.
"$ctl" serve --demo --listen 192.0.2.1:0 --http 192.0.2.1:0 2>"$work/serve.err" &
serve=$!
started+=("$serve")
check "serve told its port" eventually has_port "$work/serve.err"
port=$(told_port "$work/serve.err")
check "serve told it was announced" eventually announced "$work/serve.err"
http_port=$(sed -n 's|^zdroj-ctl: stránka naslouchá na http://192\.0\.2\.1:\([0-9]*\)/$|\1|p' "$work/serve.err")
identity='"model=Zdroj 0-24V 0-2A" "serial=" "version=0.1.0"'
found=$(browse)
check "avahi-browse resolves the SCPI socket with its address, port and TXT ($found)" \
  test "$found" = "Zdroj\\0320-24V\\0320-2A;192.0.2.1;$port;$identity"
found=$(browse _http._tcp)
check "avahi-browse resolves the page with its path ($found)" \
  test "$found" = "Zdroj\\0320-24V\\0320-2A;192.0.2.1;$http_port;$identity \"path=/\""
# What a computer of the network gets from the page's service: a setting without the token
# refused and counted in the metrics, and the identification naming the SCPI socket there.
http() {  # http GET|POST PATH: the status and the body
  /usr/bin/python3 - "$1" "http://192.0.2.1:$http_port$2" <<'PY'
import sys, urllib.error, urllib.request
method, url = sys.argv[1], sys.argv[2]
body = b'{"voltage": "1", "current": "0.1"}' if method == "POST" else None
request = urllib.request.Request(url, data=body, method=method,
                                 headers={"Content-Type": "application/json"})
try:
    with urllib.request.urlopen(request, timeout=5) as answer:
        print(answer.status)
        print(answer.read().decode())
except urllib.error.HTTPError as refused:
    print(refused.code)
PY
}
check "a setting from the network without the token is refused" \
  test "$(http POST /setting | head -1)" = 403
# (Read whole before grep looks at them, whose early exit would break the writer's pipe.)
metrics=$(http GET /metrics)
check "the refusal counted in the metrics" grep -qx "zdroj_http_token_refusals_total 1" <<<"$metrics"
identification=$(http GET /lxi/identification)
check "the identification names the SCPI socket on 192.0.2.1" \
  grep -q "<InstrumentAddressString>TCPIP::192.0.2.1::$port::SOCKET<" <<<"$identification"
lxi discover -m -t 3 >"$work/lxi.out" 2>&1 || true
check "lxi discover -m finds it ($(tr '\n' ' ' <"$work/lxi.out"))" \
  grep -q "Found \"Zdroj 0-24V 0-2A\" on address 192.0.2.1" "$work/lxi.out"
check "lxi discover -m names its port" grep -q "scpi-raw service on port $port" "$work/lxi.out"
stop "$serve"
check "serve ends with 0 on SIGTERM" test "$status" -eq 0
check "gone from the network after serve ended" eventually none_found

# Two instruments of one name: the second takes the name DNS-SD gives it instead, and both are
# found.
"$ctl" serve --demo --listen 192.0.2.1:0 2>"$work/first.err" &
first=$!
started+=("$first")
check "the first serve announced" eventually announced "$work/first.err"
"$ctl" serve --demo --listen 192.0.2.1:0 2>"$work/second.err" &
second=$!
started+=("$second")
check "the second serve announced" eventually announced "$work/second.err"
check "the second renamed itself ($(grep mDNS "$work/second.err" || true))" \
  grep -q "jako „Zdroj 0-24V 0-2A #2“" "$work/second.err"
both() { [ "$(browse | cut -d';' -f1 | sort | tr '\n' '|')" = 'Zdroj\0320-24V\0320-2A|Zdroj\0320-24V\0320-2A\032\0352|' ]; }
check "avahi-browse finds both ($(browse | cut -d';' -f1 | tr '\n' ' '))" eventually both
stop "$second"
stop "$first"
check "both gone" eventually none_found

# Loopback: reachable from this computer only, so nothing is said on the network.
"$ctl" serve --demo --listen 127.0.0.1:0 2>"$work/loopback.err" &
loopback=$!
started+=("$loopback")
check "serve on loopback told its port" eventually has_port "$work/loopback.err"
sleep 1
check "serve on loopback announced nothing" none_found
check "serve on loopback said nothing of mDNS" eval '! grep -q mDNS "$work/loopback.err"'
stop "$loopback"

# The window serves SCPI too and is announced the same way.
"$demo" --listen 192.0.2.1:0 --http 192.0.2.1:0 2>"$work/demo.err" &
demo_pid=$!
started+=("$demo_pid")
check "zdroj-demo told its port" eventually has_port "$work/demo.err"
demo_port=$(told_port "$work/demo.err")
check "zdroj-demo announced" eventually eval '[ "$(browse | cut -d";" -f2,3)" = "192.0.2.1;$demo_port" ]'
http_port=$(sed -n 's|^zdroj-demo: stránka naslouchá na http://192\.0\.2\.1:\([0-9]*\)/$|\1|p' "$work/demo.err")
check "zdroj-demo's page announced" \
  eval '[ "$(browse _http._tcp | cut -d";" -f2,3)" = "192.0.2.1;$http_port" ]'
metrics=$(http GET /metrics)
check "zdroj-demo's metrics: the supply up" grep -qx "zdroj_up 1" <<<"$metrics"
stop "$demo_pid"
check "zdroj-demo ends with 0 on SIGTERM" test "$status" -eq 0
check "zdroj-demo gone from the network after it ended" eventually none_found

# The window on the emulated USB supply: a pulled cable takes it off the network before its box
# is closed.
if [ -n "$emulated_supply" ]; then
  coproc SUPPLY {
    LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$emulated_supply" "$window" --listen 192.0.2.1:0 \
      2>"$work/window.err"
  }
  supply_pid=$SUPPLY_PID
  check "zdroj on USB told its port" eventually has_port "$work/window.err"
  check "zdroj on USB announced" eventually eval '[ -n "$(browse)" ]'
  echo unplug >&"${SUPPLY[1]}"
  check "zdroj on USB told the loss" eventually grep -q "spojení se zdrojem se ztratilo" \
    "$work/window.err"
  check "gone from the network while the box is open" eventually none_found
  check "zdroj still runs, its box open" kill -0 "$supply_pid"
  # The cable put back while the box is still open: the services wait for the supply meanwhile,
  # and it is announced again once it is back.
  echo plug >&"${SUPPLY[1]}"
  check "zdroj on USB told the return" eventually grep -q "Zdroj je zpět po" "$work/window.err"
  check "announced again once the supply is back" eventually eval '[ -n "$(browse)" ]'
  echo quit >&"${SUPPLY[1]}"
  timeout 10 tail --pid="$supply_pid" -f /dev/null || kill "$supply_pid" 2>/dev/null || true
fi

# No daemon: one line says so, and the service serves as before.
avahi_stop
"$ctl" serve --demo --listen 192.0.2.1:0 2>"$work/nodaemon.err" &
nodaemon=$!
started+=("$nodaemon")
check "serve without a daemon told its port" eventually has_port "$work/nodaemon.err"
nodaemon_port=$(told_port "$work/nodaemon.err")
check "serve without a daemon answers *IDN?" \
  eventually eval '[ "$(idn "$nodaemon_port")" = "zdroj,Zdroj 0-24V 0-2A,0,0.1.0" ]'
check "one line on mDNS: $(grep mDNS "$work/nodaemon.err" || true)" \
  test "$(grep -c mDNS "$work/nodaemon.err")" -eq 1
check "that line names the missing daemon" \
  grep -qx "zdroj-ctl: v místní síti (mDNS) neohlášeno: démon Avahi nedostupný (neběží)" \
  "$work/nodaemon.err"
stop "$nodaemon"
check "serve without a daemon ends with 0 on SIGTERM" test "$status" -eq 0
finish
