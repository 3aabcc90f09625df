#!/usr/bin/env bash
# windows_serve_replug_test.sh STANDIN_FOLDER: zdroj-ctl.exe serve under wine on the stand-in
# FTD2XX.DLL rides out a replug. One SCPI client stays connected through the cable pulled, about
# 5 s away and put back: its *IDN? answered throughout, its setting -240 "supply lost" with
# nothing written to the driver while the supply is gone and confirmed after, STAT:QUES bit 9
# while gone; the gap told on standard error; nothing but the start-up bytes written on the
# return. Then --exit-on-loss ends with exit code 1 at the loss.
. "$(dirname "$0")/wine_session.sh"
driver_beside "$1"
log=$work/standin.log
export ZDROJ_STANDIN_LOG="Z:$log" ZDROJ_STANDIN_CONTROL="Z:$work/control"
echo "devices=Power Supply/ZD000001" >"$work/control"

start_program zdroj-ctl "$work/out" "$work/err" serve --listen 127.0.0.1:0
serve=$started
wait_for_line "$work/err" 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' 90 ||
  { echo "serve never listened: $(cat "$work/err")" >&2; exit 1; }
port=$(grep -oE 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' "$work/err" | head -n1 | sed 's/.*://')

status=0
timeout 150 /usr/bin/python3 - "$port" "$work" >"$work/checks" 2>"$work/python.err" <<'PY' || status=$?
import re
import socket
import sys
import time

port, work = int(sys.argv[1]), sys.argv[2]
failures = 0


def check(what, condition, detail=""):
    global failures
    print(("ok: " if condition else "FAILED: ") + what + ("" if condition else " " + detail))
    failures += 0 if condition else 1


def eventually(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def control(line):
    with open(f"{work}/control", "a") as steering:
        steering.write(line + "\n")


def log_lines():
    with open(f"{work}/standin.log", errors="replace") as log:
        return log.read().splitlines()


def written_since(start):
    return " ".join(re.search(r"FT_Write (\w\w) ", line).group(1)
                    for line in log_lines()[start:] if " FT_Write " in line)


def told(pattern):
    with open(f"{work}/err", encoding="utf-8", errors="replace") as err:
        for line in err.read().replace("\r", "").splitlines():
            found = re.search(pattern, line)
            if found:
                return found
    return None


connection = socket.create_connection(("127.0.0.1", port), timeout=20)
buffer = b""


def ask(line, seconds=20.0):
    global buffer
    connection.sendall(line.encode() + b"\n")
    deadline = time.monotonic() + seconds
    while b"\n" not in buffer and time.monotonic() < deadline:
        connection.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            chunk = connection.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            return None
        buffer += chunk
    if b"\n" not in buffer:
        return None
    answer, buffer = buffer.split(b"\n", 1)
    return answer.decode()


identity = re.compile(r"^zdroj,Zdroj 0-24V 0-2A,ZD000001,")
check("before: a setting confirmed", ask("APPL 5,1;*OPC?;:SYST:ERR?") == '1;0,"No error"')

control("gone=1")
check("gone: the loss told", eventually(lambda: told("spojení se zdrojem se ztratilo"), 30))
pulled = len(log_lines())
check("gone: a setting -240 supply lost",
      ask("APPL 6,1;*OPC?;:SYST:ERR?") == '1;-240,"Hardware error; supply lost"')
check("gone: STAT:QUES:COND? has bit 9", ask("STAT:QUES:COND?") == "512")
answers = []
away = time.monotonic()
while time.monotonic() - away < 5.0 and len(answers) < 20:
    answers.append(ask("*IDN?"))
    time.sleep(0.5)
check(f"gone: *IDN? answered each time ({len(answers)})",
      all(answer and identity.match(answer) for answer in answers), str(answers))
check("gone: nothing written to the driver", written_since(pulled) == "", written_since(pulled))

plugged = len(log_lines())
control("gone=0")
back = eventually(lambda: told(r"Zdroj je zpět po (\d+),(\d) s\.$"), 30)
gap = float(back.group(1)) + float(back.group(2)) / 10 if back else None
check(f"back: the gap told ({gap} s)", gap is not None and 4.0 <= gap <= 15.0)
check("back: the questionable condition clear", ask("STAT:QUES:COND?") == "0")
time.sleep(1.0)
check("back: only the start-up bytes written", written_since(plugged) == "f1 00",
      written_since(plugged))
returned = len(log_lines())
check("back: a setting confirmed", ask("APPL 7,0.25;*OPC?;:SYST:ERR?") == '1;0,"No error"')
check("back: its two bytes written", written_since(returned) == "46 19", written_since(returned))
check("back: *IDN? on the same connection", identity.match(ask("*IDN?") or "") is not None)
connection.close()
sys.exit(1 if failures else 0)
PY
cat "$work/checks"
check "the client's checks ($status; $(tail -n3 "$work/python.err"))" test "$status" -eq 0
check "serve runs on" kill -0 "$serve"
kill -INT "$serve"
check "SIGINT: exit code 0" test "$(wait_exit "$serve" 30)" = 0

# --exit-on-loss: the old end.
echo "devices=Power Supply/ZD000001" >"$work/control"
: >"$log"
start_program zdroj-ctl "$work/out2" "$work/err2" serve --exit-on-loss --listen 127.0.0.1:0
ending=$started
wait_for_line "$work/err2" 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' 90 ||
  { echo "serve --exit-on-loss never listened: $(cat "$work/err2")" >&2; exit 1; }
check "--exit-on-loss: polling the supply" wait_for_line "$log" 'FT_GetModemStatus' 30
echo "gone=1" >>"$work/control"
check "--exit-on-loss: exit code 1" test "$(wait_exit "$ending" 30)" = 1
check "--exit-on-loss: the loss told" grep -q "spojení se zdrojem se ztratilo" "$work/err2"
finish
