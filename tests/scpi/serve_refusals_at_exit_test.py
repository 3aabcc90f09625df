#!/usr/bin/python3
"""serve_refusals_at_exit_test.py ZDROJ_CTL: zdroj-ctl serve --demo with SCPI and the page, each
flooded with refusals (clients over SCPI's sixteen, connections that send HTTP to the SCPI port,
bad requests to the page) and SIGTERM at once, within the second whose count would be told at
its end: standard error still counts every refusal of each kind."""
import re
import socket
import sys
import time

from scpi_support import Server, check, finish, raw, rest_of

FLOOD = 6
COUNT = re.compile(r"\bdalš\w* (\d+)")


def told(lines):
    """How many refusals the lines tell, each line by the count it gives (one when it gives
    none)."""
    total = 0
    for line in lines:
        match = COUNT.search(line)
        total += int(match.group(1)) if match else 1
    return total


def main():
    server = Server([sys.argv[1], "serve", "--demo", "--listen", "127.0.0.1:0",
                     "--http", "127.0.0.1:0"])
    held = []
    try:
        scpi = server.port()
        http = server.told(re.compile(r"stránka naslouchá na http://[0-9.]+:(\d+)/$"), 1, 20)
        check("serve told both ports", scpi is not None and http is not None,
              str(server.stderr()))
        if scpi is None or http is None:
            return
        started = time.monotonic()
        for _ in range(FLOOD):
            looking = raw(scpi)
            looking.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            rest_of(looking)
            looking.close()
            bad = socket.create_connection(("127.0.0.1", http), timeout=3)
            bad.sendall(b"NONSENSE\r\n\r\n")
            rest_of(bad)
            bad.close()
        # Sixteen served, then those over them.
        held = [raw(scpi) for _ in range(16)]
        for connection in held:
            connection.sendall(b"*OPC?\n")
            connection.recv(16)
        for _ in range(FLOOD):
            over = raw(scpi)
            rest_of(over)
            over.close()
        flooded = time.monotonic() - started
    finally:
        code = server.stop()
    lines = server.stderr()
    # Within the second that the first refusal of each kind opened: the rest are told at the
    # end alone.
    check(f"the floods took less than the second ({flooded:.2f} s)", flooded < 0.8)
    check(f"SIGTERM: exit code 0 ({code})", code == 0)
    kinds = {"clients over the limit": lambda line: "SCPI:" in line and "odmítnu" in line,
             "connections that sent HTTP": lambda line: "SCPI:" in line and "HTTP" in line,
             "the page's bad requests": lambda line: "stránka:" in line and "odmítnu" in line}
    for kind, of_kind in kinds.items():
        relevant = [line for line in lines if of_kind(line)]
        check(f"{kind}: all {FLOOD} counted on standard error ({relevant})",
              told(relevant) == FLOOD)
    check("no sanitizer report", server.no_sanitizer_report(), str(lines))
    for connection in held:
        connection.close()
    finish()


main()
