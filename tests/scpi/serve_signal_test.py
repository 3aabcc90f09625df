#!/usr/bin/python3
"""serve_signal_test.py ZDROJ_CTL: zdroj-ctl serve --demo with one client's flood of settings in
line (60 in one write, about 12 s of exchanges): a polite client's query is answered while the
flood is served, and SIGTERM ends serve with 0 long before the flood could end, its settings
dropped. The times are printed; bench/ measures them."""
import sys
import time

from scpi_support import against_demo_serve, ask, check, raw, read_line, visa

SETTINGS = 60


def run(server, port):
    flood = raw(port)
    flood.sendall(b"VOLT 1;CURR 1\n" * SETTINGS + b"*OPC?\n")
    polite = visa(port)
    asked = time.monotonic()
    identity = ask(polite, "*IDN?")
    print(f"  *IDN? during the flood: {(time.monotonic() - asked) * 1000:.1f} ms")
    check(f"a polite client is answered during the flood ({identity})",
          identity.startswith("zdroj,"))
    check("the flood is still in line", read_line(flood, 0.5) is None)

    signalled = time.monotonic()
    code = server.stop()
    took = time.monotonic() - signalled
    print(f"  SIGTERM with the flood in line: ended after {took * 1000:.0f} ms")
    check(f"SIGTERM during the flood: exit code 0 ({code})", code == 0)
    # Serving what was in line would take seconds more; only the exchange under way is waited for.
    check(f"the settings in line were dropped ({took:.2f} s)", took < SETTINGS * 0.2 / 2)
    check("the flood's connection closed, its *OPC? never answered", read_line(flood, 3) == "")
    polite.close()


def main():
    against_demo_serve(sys.argv[1], run)


main()
