#!/usr/bin/env bash
# windows_serve_test.sh: zdroj-ctl.exe --demo serve under wine answers PyVISA running on Linux,
# on loopback at a port the program picks itself: identification, one setting as one line, the
# values read back, the fuse tripped by a setting and read by the next poll, an error for a
# value out of range.
. "$(dirname "$0")/wine_session.sh"

start_program zdroj-ctl "$work/out" "$work/err" --demo serve --listen 127.0.0.1:0
serve=$started
wait_for_line "$work/err" 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' 90 ||
  { echo "serve never listened: $(cat "$work/err")" >&2; exit 1; }
port=$(grep -oE 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' "$work/err" | head -n1 | sed 's/.*://')

status=0
timeout 120 /usr/bin/python3 - "$port" >"$work/answers" 2>"$work/python.err" <<'PY' || status=$?
import sys
import time

import pyvisa

rm = pyvisa.ResourceManager("@py")
supply = rm.open_resource(f"TCPIP::127.0.0.1::{sys.argv[1]}::SOCKET", read_termination="\n",
                          write_termination="\n", timeout=10000)
print(supply.query("*IDN?"))
print(supply.query("VOLT 12.3;CURR 1.5;*OPC?"))
print(supply.query("VOLT?"), supply.query("CURR?"), supply.query("OUTP:PROT:TRIP?"))
supply.query("APPL 12,1;*OPC?")  # 12 V into the simulated 10 ohm load trips a 1 A fuse
# A poll reads the trip, and the output's 0 V comes with the values the supply reports after it,
# which a poll may read later: up to 20 s on a loaded machine for both.
for _ in range(200):
    if supply.query("OUTP:PROT:TRIP?") == "1" and supply.query("MEAS:VOLT?") == "0.0":
        break
    time.sleep(0.1)
print(supply.query("OUTP:PROT:TRIP?"), supply.query("MEAS:VOLT?"))
supply.write("VOLT 30")
print(supply.query("SYST:ERR?"))
supply.close()
PY
check "PyVISA's session ended well ($status; $(tail -n3 "$work/python.err"))" test "$status" -eq 0
expected='zdroj,Zdroj 0-24V 0-2A,0,0.1.0
1
12.3 1.50 0
1 0.0
-222,"Data out of range"'
check "the answers ($(tr '\n' '|' <"$work/answers"))" test "$(cat "$work/answers")" = "$expected"
check "serve still runs after the client left" kill -0 "$serve"
finish
