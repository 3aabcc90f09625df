#!/usr/bin/python3
"""scpi_hostile_test.py ZDROJ_CTL: zdroj-ctl serve --demo against clients that misbehave, with a
well-behaved PyVISA client (and a new one) served between and after each: a 100 kB line, every
byte value, 20 connections dropped at once, a half line left waiting, a seventeenth client, a client
that sends queries and never reads, one that reads its answers only after all its queries (also after shutting its sending side); and the service's memory bounded through all of it."""
import socket
import sys
import threading
import time

from scpi_support import (TOO_MANY, against_demo_serve, ask, check, eventually, raw, read_line,
                          refusals_told, rest_of, visa)

# What the service may grow by, in resident memory, for everything a client can make it hold.
GROWTH_BOUND_KB = 30 * 1024


def main():
    against_demo_serve(sys.argv[1], run)


def run(server, port):
    well = visa(port)
    well.write("VOLT 3;CURR 1")
    check("the well-behaved client is served", ask(well, "VOLT?") == "3.0")
    start_kb = server.rss_kb()

    def still_served(after):
        # The client that was there all along, and one that connects now: each answered
        # within its 3 s timeout.
        check(f"{after}: the well-behaved client is served", ask(well, "VOLT?;CURR?") ==
              "3.0;1.00")
        fresh = visa(port)
        check(f"{after}: a new client is served", ask(fresh, "*OPC?") == "1")
        fresh.close()

    # A line of 100 kB without its newline: held up to 4 KiB, the rest dropped, one -363 once
    # the newline comes, and the next line served.
    long = raw(port)
    long.sendall(b"V" * 100_000)
    still_served("a 100 kB line without its newline")
    long.sendall(b"\nSYST:ERR?\nSYST:ERR?\n")
    first, second = read_line(long), read_line(long)
    check(f"the 100 kB line: one -363, then the queue is empty ({first}, {second})",
          (first, second) == ('-363,"Input buffer overrun"', '0,"No error"'))
    long.close()
    still_served("the 100 kB line")

    # Every byte value, NULs among them, then a query on the same connection: served after the
    # lines the bytes made, whatever errors they reported.
    binary = raw(port)
    binary.sendall(bytes(range(256)) * 4 + b"\0" * 1000 + b"\n*CLS;*IDN?\n")
    identity = None
    for _ in range(20):
        line = read_line(binary)
        if not line or line.startswith("zdroj,"):
            identity = line
            break
    check(f"binary bytes: the next query answered ({identity})",
          identity is not None and identity.startswith("zdroj,"))
    binary.close()
    still_served("binary bytes")

    # 20 connections at once, dropped at once: some after a whole query, some mid-line, some
    # with a reset rather than a close.
    dropped = [raw(port) for _ in range(20)]
    for number, connection in enumerate(dropped):
        connection.sendall([b"*IDN?\n", b"VOLT 1", b"SYST:ERR?\nCU", b""][number % 4])
        if number % 3 == 0:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
    for connection in dropped:
        connection.close()
    still_served("20 connections dropped at once")
    print(f"  clients refused so far: {refusals_told(server.stderr())}")

    # Half a line, left waiting: others are served meanwhile, and the line is whole once the
    # rest of it comes.
    half = raw(port)
    half.sendall(b"CURR")
    time.sleep(0.5)
    still_served("half a line waiting")
    half.sendall(b"?\n")
    answer = read_line(half)
    check(f"the half line, completed, is answered ({answer})", answer == "1.00")

    # Sixteen clients at once (the well-behaved one, the half line's and fourteen more), so a
    # seventeenth reads the -310 line and is closed, told on standard error; once one of the
    # sixteen leaves, a new one is served again. The slots also tell that none of the dropped
    # connections is still held.
    others = [raw(port) for _ in range(14)]
    for connection in others:
        connection.sendall(b"*OPC?\n")
        check("one of sixteen clients served", read_line(connection) == "1")
    # Refusals of the dropped connections still held for their line are told within a second.
    time.sleep(1.5)
    refusals = refusals_told(server.stderr())
    extra = raw(port)
    told = rest_of(extra)
    check(f"a seventeenth client reads -310 and is closed ({told!r})",
          told == (TOO_MANY + "\n").encode())
    check("the seventeenth told on standard error",
          eventually(lambda: refusals_told(server.stderr()) == refusals + 1))
    extra.close()
    check("the sixteen are still served", ask(well, "*OPC?") == "1")
    half.close()
    for connection in others:
        connection.close()
    still_served("the seventeenth client")

    # A client that sends queries and never reads their answers: what the service holds for it
    # stays bounded (it stops reading from it), and others are served meanwhile.
    before_kb = server.rss_kb()
    greedy = raw(port)
    greedy.setblocking(False)
    chunk = b"*IDN?\n" * 10_000
    pushed = 0
    deadline = time.monotonic() + 10
    stalled_since = None
    while pushed < 20_000_000 and time.monotonic() < deadline:
        try:
            pushed += greedy.send(chunk)
            stalled_since = None
        except BlockingIOError:
            # Nothing taken for a second: the service stopped reading, as it should.
            stalled_since = stalled_since or time.monotonic()
            if time.monotonic() - stalled_since > 1:
                break
            time.sleep(0.01)
    growth_kb = server.rss_kb() - before_kb
    print(f"  pushed {pushed / 1e6:.1f} MB of *IDN? without reading; the service grew by "
          f"{growth_kb} kB")
    check(f"a client that never reads: growth {growth_kb} kB within {GROWTH_BOUND_KB} kB",
          growth_kb < GROWTH_BOUND_KB)
    still_served("a client that never reads")
    greedy.close()
    still_served("the client that never read, gone")

    # A client that reads its answers only after sending all its queries: 7 MB of answers,
    # more than the system's buffers take on loopback (a send buffer grows to 4 MB, and this
    # client's receive buffer is kept small), so the service's writes pass from the system's
    # buffer to its own and back; each answer whole and in order, none lost or sent twice.
    late = socket.socket()
    late.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    late.settimeout(3.0)
    late.connect(("127.0.0.1", port))
    identity = ask(well, "*IDN?").encode() + b"\n"
    queries = 200_000
    burst = b"".join(b"*ESE %d;*ESE?;*IDN?\n" % (number % 256) for number in range(queries))
    expected = b"".join(b"%d;" % (number % 256) + identity for number in range(queries))
    sending = threading.Thread(target=late.sendall, args=(burst,), daemon=True)
    sending.start()
    time.sleep(1.0)  # the service stops reading once its own share of answers waits
    received = bytearray()
    late.settimeout(5.0)
    try:
        while len(received) < len(expected):
            data = late.recv(65536)
            if not data:
                break
            received += data
    except socket.timeout:
        pass
    sending.join(timeout=5.0)
    check(f"answers read late: all {queries} whole and in order ({len(received)} of "
          f"{len(expected)} bytes)", bytes(received) == expected)
    late.close()
    still_served("the client that read late")

    # The same, from a client that shuts its sending side right after its queries: the service
    # meets the end of its stream while answers wait in its own buffer, and still writes them
    # all before it closes the connection.
    half = socket.socket()
    half.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    half.settimeout(3.0)
    half.connect(("127.0.0.1", port))
    queries = 100_000
    half.sendall(b"*IDN?\n" * queries)
    half.shutdown(socket.SHUT_WR)
    time.sleep(1.0)
    told = rest_of(half, 10)
    check(f"answers read late after a half-close: all {queries}, then the end "
          f"({None if told is None else len(told)} of {queries * len(identity)} bytes)",
          told == identity * queries)
    half.close()
    still_served("the half-closed client that read late")

    total_kb = server.rss_kb() - start_kb
    print(f"  the service grew by {total_kb} kB over all the hostile clients")
    check(f"memory after all of it: growth {total_kb} kB within {GROWTH_BOUND_KB} kB",
          total_kb < GROWTH_BOUND_KB)
    check("serve still runs", server.running())
    well.close()


main()
