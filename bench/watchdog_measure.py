#!/usr/bin/python3
"""bench/watchdog_measure.py [BUILD] [ROUNDS]: the watchdog's time from its delay to 0 V on the
wire. zdroj-ctl serve --watchdog 1 on the emulated FT232R (tests/usb/emulated_supply, with the
umockdev preload); each round a client sets the supply, sends one last query once the setting is
made and goes silent; the time from that query's send to the first byte of 0 V / 0 A seen on the
chip (asked every 10 ms, so up to about 10 ms late) is the round's. The round's next line clears
the latch. Prints each round's time past the delay, their median and largest. Needs umockdev."""
import os
import re
import socket
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
DELAY_MS = 1000
preload = next((line.split()[-1] for line in subprocess.run(
    ["ldconfig", "-p"], capture_output=True, text=True).stdout.splitlines()
    if "libumockdev-preload.so.0 " in line), None)
if not preload:
    sys.exit("umockdev is missing (Debian: umockdev)")

tool = subprocess.Popen(
    [os.path.join(build, "tests/usb/emulated_supply"), os.path.join(build, "zdroj-ctl"),
     "serve", "--watchdog", str(DELAY_MS // 1000), "--listen", "127.0.0.1:0"],
    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
    env=dict(os.environ, LD_PRELOAD=preload))


def ask(command):
    tool.stdin.write(command.encode() + b"\n")
    tool.stdin.flush()
    return tool.stdout.readline().decode().strip()


port = None
deadline = time.monotonic() + 20
while port is None and time.monotonic() < deadline:
    told = tool.stderr.readline().decode()
    if not told:
        sys.exit("serve ended before it told its port")
    found = re.search(r"SCPI naslouchá na \S+:(\d+)$", told.strip())
    port = found and int(found.group(1))
if port is None:
    sys.exit("serve told no port")
client = socket.create_connection(("127.0.0.1", port), timeout=10)


def line(text):
    client.sendall(text.encode() + b"\n")
    data = b""
    while not data.endswith(b"\n"):
        chunk = client.recv(4096)
        if not chunk:
            sys.exit("serve closed the connection")
        data += chunk
    return data.decode().strip()


def times(written):
    return [(byte, int(at)) for byte, at in re.findall(r"([0-9A-F]{2})@(\d+)", written)]


past = []
time.sleep(1.5)  # the start-up exchange
ask("written")
for _ in range(rounds):
    line("OUTP:PROT:CLE;:APPL 12,1;*OPC?")
    ask("written")
    silent_since = time.monotonic()
    line("*IDN?")
    seen = []
    off_at = None
    give_up = silent_since + DELAY_MS / 1000 + 3
    while time.monotonic() < give_up and off_at is None:
        seen += times(ask("written"))
        if any(byte == "00" for byte, _ in seen):
            off_at = time.monotonic()
        time.sleep(0.01)
    if off_at is None:
        sys.exit(f"no 0 V / 0 A on the wire: {seen}")
    past.append(round((off_at - silent_since) * 1000) - DELAY_MS)
    print(f"0 V / 0 A {past[-1]} ms past the delay of {DELAY_MS} ms")
print(f"{rounds} rounds: median {statistics.median(past)} ms, largest {max(past)} ms past the "
      "delay (up to about 10 ms of it the asking's; the bound is one setting, about 200 ms)")
client.close()
ask("quit")
tool.wait(10)
