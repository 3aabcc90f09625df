#!/usr/bin/python3
"""ctl_connect_run_usb_test.py EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl --connect run on zdroj-ctl
serve on the supply's FT232R emulated on USB, the wire read from the chip. Five steps twice: ten
lines whose actual starts are spaced as the settings' first bytes on the wire, exit 0, the end
state last. A trip (CTS) mid-list: exit 3 and the end state. Ctrl+C mid-list: ABOR, the end
state, exit 0. The lock held by another SCPI client: exit 6, nothing on the wire. A bad line 7:
refused naming it, nothing sent to the service. 10,000 steps: the list taken in lines within the
service's limit and started. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import datetime
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scpi"))
from scpi_support import ask, check, eventually, finish, visa  # noqa: E402
from web_support import EmulatedSupplyProgram  # noqa: E402

OFF = [(0x00, 0x00)]


def settings(written):
    """The settings in "7B@101 96@104 ..." as (voltage code, current code, first byte's ms)."""
    pairs = [word.split("@") for word in written.split()]
    return [(int(pairs[i][0], 16), int(pairs[i + 1][0], 16), int(pairs[i][1]))
            for i in range(0, len(pairs) - 1, 2)]


def codes(taken):
    return [(v, c) for v, c, _ in taken]


def actual_ms(row):
    planned = datetime.datetime.fromisoformat(row["planned_time"].replace("Z", "+00:00"))
    return planned.timestamp() * 1000 + row["lateness_ms"]


class Client:
    """zdroj-ctl --connect PORT run FILE ARGS..., its output in files."""

    def __init__(self, ctl, port, work, profile, *arguments):
        self.out = open(os.path.join(work, "out"), "w+")
        self.err = open(os.path.join(work, "err"), "w+")
        self.process = subprocess.Popen(
            [ctl, "--connect", f"127.0.0.1:{port}", "run", profile, *arguments],
            stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL)

    def lines(self):
        self.out.seek(0)
        return self.out.read().splitlines()

    def error(self):
        self.err.seek(0)
        return self.err.read()

    def exit_code(self, seconds):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return "still running"


def main():
    tool, ctl = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0"])

    def profile(name, text):
        path = os.path.join(work, name)
        with open(path, "w") as file:
            file.write(text)
        return path

    def sent():
        return settings(program.ask("written"))

    try:
        port = program.scpi_port()
        check("serve told its port", port is not None, str(program.stderr()))
        if port is None:
            return
        other = visa(port)
        check("a setting to start from", ask(other, "APPL 7,1;*OPC?") == "1")
        sent()

        # Five steps twice: ten lines, spaced as the wire's settings; the end state after them.
        five = profile("five.csv", "u,i,t\n1,0.1,0.25\n2,0.2,0.25\n3,0.3,0.3\n4,0.4,0.25\n"
                                   "5,0.5,0.25\n")
        client = Client(ctl, port, work, five, "--count", "2", "--format", "json")
        code = client.exit_code(15)
        check(f"5 x 2: exit 0 ({code}, {client.error()})", code == 0)
        rows = [json.loads(line) for line in client.lines()]
        steps = [(r["step"], r["round"], r["voltage_v"], r["current_limit_a"]) for r in rows]
        expected = [(s, r, float(s), s / 10) for r in (1, 2) for s in range(1, 6)]
        check(f"5 x 2: ten lines in order ({steps})", steps == expected)
        taken = sent()
        wanted = [(10 * s, 10 * s) for s in range(1, 6)] * 2 + OFF
        check(f"5 x 2: ten settings, then the end state ({codes(taken)})", codes(taken) == wanted)
        if len(rows) == 10 and codes(taken) == wanted:
            printed = [actual_ms(r) - actual_ms(rows[0]) for r in rows]
            wire = [at - taken[0][2] for _, _, at in taken[:10]]
            apart = [round(p - w, 1) for p, w in zip(printed, wire)]
            # Starts taken from the client's own clock would be off by up to its 100 ms poll;
            # the wire's log is another process's clock, late by its scheduling on a busy machine.
            check(f"5 x 2: each printed start within 25 ms of its first byte's ({apart})",
                  all(abs(a) <= 25 for a in apart))

        # The fuse trips in the second of long steps: exit 3, the end state.
        longer = profile("long.csv", "10,1,2\n11,1,2\n12,1,2\n")
        client = Client(ctl, port, work, longer)
        check("trip: the first step's line", eventually(lambda: len(client.lines()) >= 1, 5))
        check("trip: the second step's line", eventually(lambda: len(client.lines()) >= 2, 5))
        program.ask("fuse tripped")
        code = client.exit_code(10)
        check(f"trip: exit 3 ({code})", code == 3)
        check("trip: said so", "Pojistka vypadla; seznam zastaven." in client.error(),
              client.error())
        check("trip: two steps, then the end state",
              codes(sent()) == [(100, 100), (110, 100)] + OFF)
        program.ask("fuse holds")
        check("the service sees the fuse hold again",
              eventually(lambda: ask(other, "STAT:QUES:COND?") == "0", 5))

        # Ctrl+C mid-list: ABOR, the end state, exit 0.
        client = Client(ctl, port, work, longer, "--end", "off")
        check("Ctrl+C: the first step's line", eventually(lambda: len(client.lines()) >= 1, 5))
        client.process.send_signal(signal.SIGINT)
        code = client.exit_code(10)
        check(f"Ctrl+C: exit 0 ({code}, {client.error()})", code == 0)
        check("Ctrl+C: the list ended", ask(other, "LIST:STEP?;:LIST:END:REAS?") == "0;ABOR")
        taken = codes(sent())
        check(f"Ctrl+C: the first step, then the end state ({taken})", taken == [(100, 100)] + OFF)

        # Another client holds the lock: exit 6, nothing on the wire.
        check("the other client takes the lock", ask(other, "SYST:LOCK?") == "1")
        client = Client(ctl, port, work, five)
        code = client.exit_code(10)
        check(f"locked: exit 6 ({code}, {client.error()})", code == 6)
        check("locked: the owner named", "zamkl jiný klient (SCPI 127.0.0.1:" in client.error(),
              client.error())
        check("locked: nothing on the wire", sent() == [])
        check("locked: no line", client.lines() == [])
        other.write("SYST:LOCK:REL")

        # 10,000 steps, each voltage other than the one before: in lines within the limit.
        many = profile("many.csv", "".join(f"{(i % 240) / 10:.1f},1,0.25\n"
                                           for i in range(1, 10001)))
        client = Client(ctl, port, work, many, "--format", "csv")
        check("10,000 steps: three lines",
              eventually(lambda: len(client.lines()) >= 4, 10), client.error())
        client.process.send_signal(signal.SIGINT)
        code = client.exit_code(10)
        check(f"10,000 steps: exit 0 after Ctrl+C ({code}, {client.error()})", code == 0)
        counted = [line.split(",")[1:4] for line in client.lines()[1:4]]
        check(f"10,000 steps: of 10,000 ({counted})",
              counted == [["1", "1", "0.1"], ["2", "1", "0.2"], ["3", "1", "0.3"]])
        check("10,000 steps: nothing refused", client.error() == "", client.error())
        check("10,000 steps: the first settings on the wire",
              codes(sent())[:3] == [(1, 100), (2, 100), (3, 100)])

        # A bad line 7: refused naming it, and nothing reaches a service at all.
        bad = profile("bad.csv", "u,i,t\n1,1,1\n2,1,1\n\n3,1,1\n4,1,1\n4,5,1\n5,1,1\n")
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(0.5)
        client = Client(ctl, listener.getsockname()[1], work, bad)
        code = client.exit_code(10)
        check(f"bad line 7: exit 2 ({code})", code == 2)
        check(f"bad line 7: named ({client.error()})",
              client.error() == f"zdroj-ctl: {bad}: řádek 7: Proudová pojistka „5“ je mimo "
                                "rozsah 0 až 2,00 A.\n")
        try:
            listener.accept()
            connected = True
        except socket.timeout:
            connected = False
        check("bad line 7: no connection made", not connected)
        listener.close()
        other.close()
    finally:
        program.end()
    check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
    finish()


main()
