#!/usr/bin/python3
"""scpi_flood_test.py ZDROJ_CTL: one client of zdroj-ctl serve --demo writes 60 settings at once;
a second client's queries are answered between the flood's settings, not after them; once the
flood's client closes (also after shutting its sending side, by a reset), the rest of its flood
is not run; and after SIGTERM the program ends with
0 without running the rest of the flood. Asserted by the order of
the answers, not by their times."""
import select
import signal
import socket
import struct
import subprocess
import sys
import time

from scpi_support import Server, check, finish, raw, read_line

FLOOD = 60
SETTING_S = 0.2  # a setting's exchange with the supply: two bytes, each followed by its wait


def flood_lines():
    # Settings that differ one from the next, so that a query tells which ones ran before it.
    return "".join(f"VOLT {1 + index % 2};CURR 1\n" for index in range(FLOOD)).encode()


def answered(connection):
    return bool(select.select([connection], [], [], 0)[0])


def between(port):
    flooding, polite = raw(port, 30), raw(port)
    polite.sendall(b"VOLT 5;CURR 1;*OPC?\n")
    check("the polite client's own setting", read_line(polite) == "1")
    flooding.sendall(flood_lines() + b"*OPC?\n")
    seen = []
    # Bounded: the flood's own length, twice over, in queries one at a time, a few per setting.
    deadline = time.monotonic() + 2 * FLOOD * SETTING_S + 10
    while not answered(flooding) and time.monotonic() < deadline and len(seen) < 5000:
        polite.sendall(b"VOLT?\n")
        seen.append(read_line(polite, 10))
        time.sleep(0.02)
    done = read_line(flooding, 10)
    check(f"the flood ran to its *OPC? ({done})", done == "1")
    values = set(seen)
    check(f"the polite client answered while the flood ran ({len(seen)} answers)",
          len(seen) >= FLOOD // 2 and None not in values)
    # Each of its answers told the setting before it: both of the flood's values among them,
    # which only queries run between the flood's settings can see.
    check(f"its answers came between the flood's settings ({sorted(map(str, values))})",
          {"1.0", "2.0"} <= values)
    polite.sendall(b"SYST:ERR?\n")
    check("no error for the polite client", read_line(polite) == '0,"No error"')
    flooding.close()
    polite.close()


def closed(port, half_first=False):
    """The flood, then its client closes: what it left in line is dropped, not run on. With
    `half_first` it shuts its sending side first (its flood runs on) and then resets the
    connection."""
    flooding, watching = raw(port, 30), raw(port)
    flooding.sendall(flood_lines())
    if half_first:
        flooding.shutdown(socket.SHUT_WR)
        flooding.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    time.sleep(3 * SETTING_S)  # a few of the flood's settings run
    flooding.close()
    time.sleep(2 * SETTING_S)  # the one on the wire at the close ends
    seen = set()
    # A second of queries: the flood's settings, had they run on, would alternate five times.
    deadline = time.monotonic() + 5 * SETTING_S
    while time.monotonic() < deadline:
        watching.sendall(b"VOLT?\n")
        seen.add(read_line(watching, 10))
        time.sleep(0.02)
    how = "shut its sending side, then reset" if half_first else "closed"
    check(f"a flood whose client {how}: nothing more of it run ({sorted(map(str, seen))})",
          len(seen) == 1 and None not in seen)
    watching.close()


def terminated(program):
    server = Server([program, "serve", "--demo", "--listen", "127.0.0.1:0"])
    port = server.port()
    check("the second serve told its port", port is not None)
    if port is None:
        server.stop()
        return server.stderr()
    flooding = raw(port, 30)
    flooding.sendall(b"*OPC?\n")
    read_line(flooding)
    flooding.sendall(flood_lines() + b"*OPC?\n")
    time.sleep(1)
    started = time.monotonic()
    server.process.send_signal(signal.SIGTERM)
    try:
        code = server.process.wait(FLOOD * SETTING_S)
    except subprocess.TimeoutExpired:
        code = None
    spent = time.monotonic() - started
    # What was left of the flood would take about ten seconds more; the end comes long before.
    check(f"SIGTERM during the flood: ended with 0, the flood's rest not run "
          f"({code} after {spent:.1f} s)", code == 0 and spent < FLOOD * SETTING_S / 3)
    check("the flood's *OPC? never answered", read_line(flooding, 2) in ("", None))
    flooding.close()
    server.stop()
    return server.stderr()


def main():
    server = Server([sys.argv[1], "serve", "--demo", "--listen", "127.0.0.1:0"])
    try:
        port = server.port()
        check("serve told its port", port is not None, str(server.stderr()))
        if port is not None:
            between(port)
            closed(port)
            closed(port, half_first=True)
    finally:
        code = server.stop()
    check(f"serve ends with 0 on SIGTERM ({code})", code == 0)
    lines = server.stderr() + terminated(sys.argv[1])
    check("no sanitizer report", not any("Sanitizer" in line or "runtime error:" in line
                                         for line in lines), str(lines))
    finish()


main()
