#!/usr/bin/python3
"""scpi_connections_test.py ZDROJ_CTL: zdroj-ctl serve --demo and its 16 slots: idle clients take
slots but block nobody else, the 17th reads one -310 line and is closed, a client that leaves
frees its slot at once (connect, *IDN?, close in a loop beside fifteen idle ones), and a flood
of refused connections is told on standard error a line a second, every refusal counted."""
import socket
import sys
import time

from scpi_support import (TOO_MANY, against_demo_serve, ask, check, eventually, raw, read_line,
                          refusals_told, rest_of, visa)

SLOTS = 16
LOOPS = 300
FLOOD = 400


def served(connection):
    connection.sendall(b"*IDN?\n")
    return (read_line(connection) or "").startswith("zdroj,")


def identity_of_a_new_client(port):
    """*IDN? on a connection of its own, closed after the answer; what went wrong instead."""
    try:
        connection = socket.create_connection(("127.0.0.1", port), timeout=3)
        connection.sendall(b"*IDN?\n")
        answer = read_line(connection)
        connection.close()
    except OSError as error:
        answer = f"<{type(error).__name__}>"
    return answer or ""


def run(server, port):
    # Four clients that connect and say nothing, then the fifth to the sixteenth, each served.
    idle = [raw(port) for _ in range(4)]
    time.sleep(0.3)
    others = [raw(port) for _ in range(SLOTS - len(idle))]
    answered = sum(served(connection) for connection in others)
    check(f"four idle clients, then the fifth to the sixteenth served ({answered} of "
          f"{len(others)})", answered == len(others))

    # The seventeenth: exactly the one line, then the end of the connection.
    extra = raw(port)
    told = rest_of(extra)
    check(f"a seventeenth client reads one -310 line and is closed ({told!r})",
          told == (TOO_MANY + "\n").encode())
    extra.close()
    check("the sixteen still served", all(served(connection) for connection in idle + others))
    # Standard error is read on a thread of this test's own, which may lag behind under load:
    # the seventeenth's line is counted before the loops' count starts.
    check("the seventeenth's refusal told",
          eventually(lambda: refusals_told(server.stderr()) >= 1, 3))

    # Fifteen held, one slot that a client takes and leaves again and again: each time it is
    # free at once, so no connection is refused and every query is answered.
    others.pop().close()
    before = refusals_told(server.stderr())
    failures = []
    for number in range(LOOPS):
        answer = identity_of_a_new_client(port)
        if not answer.startswith("zdroj,"):
            failures.append((number, answer))
    check(f"{LOOPS} connect, *IDN?, close with fifteen idle: every one answered "
          f"({len(failures)} not: {failures[:5]})", not failures)

    # A client that writes its line and closes at once, not waiting for an answer, leaves a
    # connection that still has a line to run; one that comes right after it is served once
    # that line ran, not refused.
    failures = []
    for number in range(LOOPS // 3):
        leaving = socket.create_connection(("127.0.0.1", port), timeout=3)
        leaving.sendall(b"VOLT?;CURR?\n")
        leaving.close()
        answer = identity_of_a_new_client(port)
        if not answer.startswith("zdroj,"):
            failures.append((number, answer))
    check(f"{LOOPS // 3} times a client right after one that wrote and closed: every one "
          f"answered ({len(failures)} not: {failures[:5]})", not failures)
    time.sleep(1.5)
    refused = refusals_told(server.stderr()) - before
    check(f"none of the loops' clients refused ({refused} told)", refused == 0)

    # All sixteen held again, then a flood of connections over a few seconds: each refused one
    # reads the -310 line, and standard error tells them in a line a second at most, counting
    # every one.
    filler = raw(port)
    check("the sixteenth slot taken again", served(filler))
    lines_before = len(server.stderr())
    before = refusals_told(server.stderr())
    started = time.monotonic()
    lines_read = 0
    for _ in range(FLOOD):
        connection = raw(port)
        if rest_of(connection) == (TOO_MANY + "\n").encode():
            lines_read += 1
        connection.close()
        time.sleep(0.01)
    seconds = time.monotonic() - started
    check(f"{FLOOD} refused clients each read the -310 line ({lines_read})",
          lines_read == FLOOD)
    # The count of the last second comes once that second ends.
    eventually(lambda: refusals_told(server.stderr()) - before >= FLOOD, 3)
    lines = [line for line in server.stderr()[lines_before:] if "odmítnu" in line]
    refused = refusals_told(server.stderr()) - before
    check(f"standard error counts every refusal ({refused} of {FLOOD})", refused == FLOOD)
    check(f"a line a second at most: {len(lines)} lines in {seconds:.1f} s ({lines[-2:]})",
          len(lines) <= int(seconds) + 2)
    check("the count names the limit", all("nejvýše 16 najednou" in line for line in lines))

    check("the sixteen still served after the flood",
          all(served(connection) for connection in idle + others + [filler]))
    # One leaves, and a PyVISA client that comes at once takes its slot.
    filler.close()
    well = visa(port)
    check("once one leaves, a PyVISA client is served at once", ask(well, "*OPC?") == "1")
    well.close()
    for connection in idle + others:
        connection.close()


def main():
    against_demo_serve(sys.argv[1], run)


main()
