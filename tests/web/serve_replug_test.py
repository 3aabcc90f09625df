#!/usr/bin/python3
"""serve_replug_test.py EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl serve --listen --http on the
emulated FT232R rides out a replug. One SCPI client stays connected through the unplug, about
5 s away and the plug: its *IDN? answered throughout, its settings -240 "supply lost" with
nothing on the wire while the supply is gone and confirmed after, STAT:QUES bit 9 while gone;
the event stream's state and beats, /metrics' zdroj_up and the page's setting in each phase; the gap
told on standard error; nothing but the start-up exchange on the wire on the return. The same
for a loss found while serve opens the supply. Then --exit-on-loss: exit code 1 at the loss. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import re
import socket
import sys
import time

from web_support import (EmulatedSupplyProgram, EventStream, check, eventually, finish, get,
                         post_setting)

tool, ctl = sys.argv[1], sys.argv[2]
WAITING = "zdroj odpojen, čekám na něj"
IDENTITY = re.compile(r"^zdroj,Zdroj 0-24V 0-2A,ZD7,")


class Client:
    """One SCPI connection kept open; each line's answer read within a bound."""

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buffer = b""

    def ask(self, line, seconds=5.0):
        self.connection.sendall(line.encode() + b"\n")
        deadline = time.monotonic() + seconds
        while b"\n" not in self.buffer and time.monotonic() < deadline:
            self.connection.settimeout(max(deadline - time.monotonic(), 0.01))
            try:
                chunk = self.connection.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                return None
            self.buffer += chunk
        if b"\n" not in self.buffer:
            return None
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return answer.decode()

    def close(self):
        self.connection.close()


def wire(ask):
    return re.sub(r"@\d+", "", ask("written"))


def up(http):
    status, body = get("127.0.0.1", http, "/metrics")
    found = re.search(rb"^zdroj_up (\d)$", body, re.M)
    return found.group(1).decode() if status == 200 and found else None


def next_state(stream, wanted, tries=20):
    """The stream's next state event for which `wanted` holds (at most `tries` events read)."""
    for _ in range(tries):
        message = stream.message()
        if message is None:
            return None
        if message.get("type") == "state" and wanted(message):
            return message
    return None


program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                 "127.0.0.1:0", "--http", "127.0.0.1:0"])
ask = program.ask
client = stream = None
try:
    port, http = program.scpi_port(), program.http_port()
    check("serve told both ports", port is not None and http is not None, str(program.stderr()))
    client = Client(port)
    check("before: a setting confirmed", client.ask("APPL 12,0.5;*OPC?;:SYST:ERR?") ==
          '1;0,"No error"')
    check("before: start-up and the setting on the wire", wire(ask) == "F1 00 78 32")
    stream = EventStream("127.0.0.1", http)
    stream.history()
    check("before: zdroj_up 1", up(http) == "1")

    ask("unplug")
    check("gone: one line for the loss", eventually(lambda: any(
        line == "zdroj-ctl: spojení se zdrojem se ztratilo: jeho USB převodník zmizel "
        "(vytažený kabel nebo vypnutý zdroj)" for line in program.stderr())),
        str(program.stderr()))
    state = next_state(stream, lambda message: message.get("lost") is not None)
    check("gone: the stream stays and says it waits, with no values",
          state is not None and state["lost"] == WAITING and "readouts" not in state and
          "programmed" not in state, str(state))
    check("gone: zdroj_up 0", eventually(lambda: up(http) == "0"))
    check("gone: a setting -240 supply lost, nothing sent",
          client.ask("APPL 5,1;*OPC?;:SYST:ERR?") == '1;-240,"Hardware error; supply lost"')
    check("gone: STAT:QUES bit 9 in the condition and latched",
          client.ask("STAT:QUES:COND?;EVEN?;EVEN?") == "512;512;0")
    status, answer = post_setting("127.0.0.1", http, "5", "1")
    check(f"gone: the page's setting refused ({status})",
          status == 503 and answer.get("message") == WAITING, str(answer))
    # About five seconds away, the client asking all along.
    identities = []
    away = time.monotonic()
    while time.monotonic() - away < 5.0 and len(identities) < 20:
        identities.append(client.ask("*IDN?"))
        time.sleep(0.5)
    check(f"gone: *IDN? answered each time ({len(identities)})",
          all(answer is not None and IDENTITY.match(answer) for answer in identities),
          str(identities))
    # No poll is answered while the supply is gone, yet the page hears that serve is there.
    beats = 0
    for _ in range(10):
        message = stream.message(1.0)
        if message is None:
            break
        beats += message.get("type") == "beat"
    check(f"gone: the stream still beats ({beats} of 10 events)", beats >= 5 and not stream.ended)
    check("gone: nothing on the wire", wire(ask) == "")
    check("gone: serve waits", ask("status") == "running")

    check("plug", ask("plug") == "ok")
    back = re.compile(r"^zdroj-ctl: Zdroj je zpět po (\d+),(\d) s\.$")

    def gap():
        for line in program.stderr():
            found = back.match(line)
            if found:
                return float(found.group(1)) + float(found.group(2)) / 10
        return None
    told = eventually(gap, 10)
    check(f"back: the gap told ({told} s)", told is not None and 4.0 <= told <= 8.0,
          str(program.stderr()))
    state = next_state(stream, lambda message: message.get("lost") is None)
    check("back: the stream live again, the values unknown",
          state is not None and state.get("readouts") is None and
          state.get("programmed") is None, str(state))
    check("back: zdroj_up 1", eventually(lambda: up(http) == "1"))
    check("back: the questionable condition clear (its event read while gone)",
          client.ask("STAT:QUES:COND?;EVEN?") == "0;0")
    check("back: what is set is unknown", client.ask("APPL?") == "9.91E+37,9.91E+37")
    time.sleep(1.0)
    check("back: only the start-up exchange on the wire", wire(ask) == "F1 00")
    check("back: a setting confirmed", client.ask("APPL 7,0.25;*OPC?;:SYST:ERR?;:APPL?") ==
          '1;0,"No error";7.0,0.25')
    check("back: its one exchange on the wire", wire(ask) == "46 19")
    state = next_state(stream, lambda message: message.get("programmed") is not None)
    check("back: the page shows it", state is not None and state["programmed"] == [70, 25],
          str(state))
    check("back: *IDN? on the same connection", IDENTITY.match(client.ask("*IDN?") or "") is not None)
finally:
    for closing in (client, stream):
        if closing is not None:
            closing.close()
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))

# The cable pulled as the start-up's first byte reaches the supply: a loss found during the open
# is waited for too, and a client that connected meanwhile is served.
program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                 "127.0.0.1:0"])
ask = program.ask
client = None
try:
    port = program.scpi_port()
    check("at the start: serve told its port", port is not None, str(program.stderr()))
    client = Client(port)
    check("at the start: unplugged as the start-up began", ask("unplug on-write") == "ok")
    check("at the start: *IDN? answered", IDENTITY.match(client.ask("*IDN?") or "") is not None)
    check("at the start: a setting -240 supply lost",
          client.ask("APPL 5,1;*OPC?;:SYST:ERR?") == '1;-240,"Hardware error; supply lost"')
    check("at the start: serve waits", ask("status") == "running")
    ask("written")
    ask("plug")
    check("at the start: back", eventually(lambda: any(
        "Zdroj je zpět po" in line for line in program.stderr())), str(program.stderr()))
    check("at the start: then a setting confirmed",
          client.ask("APPL 5,1;*OPC?;:SYST:ERR?") == '1;0,"No error"')
    check("at the start: the start-up and the setting on the wire", wire(ask) == "F1 00 32 64")
finally:
    if client is not None:
        client.close()
    program.end()
check("at the start: no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))

# --exit-on-loss: the old end, for those who restart serve from outside.
program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--exit-on-loss",
                                 "--listen", "127.0.0.1:0"])
ask = program.ask
try:
    check("--exit-on-loss: serve told its port", program.scpi_port() is not None)
    ask("unplug")
    check("--exit-on-loss: exit code 1", eventually(lambda: ask("status") == "exited 1"))
    check("--exit-on-loss: no return told",
          not any("Zdroj je zpět" in line for line in program.stderr()))
finally:
    program.end()
check("--exit-on-loss: no sanitizer report", program.no_sanitizer_report(),
      str(program.stderr()))
finish()
