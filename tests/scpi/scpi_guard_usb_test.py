#!/usr/bin/python3
"""scpi_guard_usb_test.py EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl serve --listen on the supply's
FT232R emulated on USB, against clients that are not what they seem and one that half-closes.
Connections that send HTTP (a request line with a body of settings, whole or its line end late,
a header line after a setting in the same write) and a headless Chromium page of another origin
posting SCPI lines to the port: each closed, nothing on the wire, APPL? unchanged, each counted on
standard error. A client that sends two settings with *OPC? and shuts its sending side reads
both answers, and the wire has both settings. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import http.server
import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from scpi_support import check, eventually, finish, raw, read_line, rest_of  # noqa: E402
from web_support import EmulatedSupplyProgram, browser, bytes_of  # noqa: E402

COUNT = re.compile(r"\bdalš\w* (\d+)")


def http_closings(lines):
    """The connections that sent HTTP, as standard error counts them."""
    total = 0
    for line in lines:
        if "SCPI:" in line and "HTTP" in line:
            match = COUNT.search(line)
            total += int(match.group(1)) if match else 1
    return total


def ask(port, *lines):
    connection = raw(port)
    connection.sendall("".join(line + "\n" for line in lines).encode())
    answer = read_line(connection)
    connection.close()
    return answer


class ForeignSite(http.server.BaseHTTPRequestHandler):
    """Another site's page, on a loopback port of its own: it posts SCPI lines to the SCPI port
    as any page in the lab computer's browser may (no-cors: it needs no answer)."""
    scpi_port = None

    def do_GET(self):  # noqa: N802 - http.server's name
        page = ("<!doctype html><title>jiná stránka</title><script>"
                f"window.posted = fetch('http://127.0.0.1:{self.scpi_port}/', {{method: 'POST', "
                "mode: 'no-cors', body: 'VOLT 5\\nAPPL 7,1\\n', "
                "signal: AbortSignal.timeout(5000)})"
                ".then(() => 'answered', error => 'failed: ' + error.message);"
                "</script>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *arguments):
        pass


def main():
    tool, ctl = sys.argv[1], sys.argv[2]
    program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                     "127.0.0.1:0"])
    site = None
    page = None
    try:
        port = program.scpi_port()
        check("serve told its port", port is not None, str(program.stderr()))
        if port is None:
            return
        check("a setting to start from", ask(port, "APPL 3,0.5", "*OPC?") == "1")
        check("... on the wire (1E 32)", bytes_of(program.ask("written")).endswith("1E 32"))
        applied = ask(port, "APPL?")

        closings = [
            ("a POST with a body of settings", [b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                b"Content-Length: 7\r\n\r\nVOLT 5\n"]),
            ("GET, HTTP/1.0", [b"GET / HTTP/1.0\r\n\r\n"]),
            ("the request line's end late", [b"POST / HTTP/1.1", b"\r\nHost: x\r\n\r\nVOLT 5\n"]),
            ("a header line after a setting", [b"VOLT 9;CURR 1\nOrigin: http://x\n"]),
        ]
        for name, parts in closings:
            connection = raw(port)
            for part in parts:
                connection.sendall(part)
                time.sleep(0.1)
            told = rest_of(connection)
            check(f"{name}: closed with nothing written back ({told!r})", told == b"")
            connection.close()
        time.sleep(0.5)  # a setting, had one been taken, would be on the wire by now
        written = program.ask("written")
        check(f"nothing of them on the wire ({written!r})", written == "")
        check("APPL? unchanged", ask(port, "APPL?") == applied)
        check(f"each counted on standard error ({len(closings)})",
              eventually(lambda: http_closings(program.stderr()) == len(closings), 3),
              str(program.stderr()))

        # A page of another origin, in the browser of the lab computer.
        ForeignSite.scpi_port = port
        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ForeignSite)
        threading.Thread(target=site.serve_forever, daemon=True).start()
        page = browser("en-US")
        page.get(f"http://127.0.0.1:{site.server_address[1]}/")
        outcome = page.execute_async_script(
            "const done = arguments[arguments.length - 1]; window.posted.then(done);")
        print(f"  the foreign page's fetch: {outcome}")
        check("the foreign page's request reached the port and was counted",
              eventually(lambda: http_closings(program.stderr()) > len(closings), 3),
              str(program.stderr()))
        time.sleep(0.5)
        written = program.ask("written")
        check(f"the foreign page: nothing on the wire ({written!r})", written == "")
        check("the foreign page: APPL? unchanged", ask(port, "APPL?") == applied)

        # A client that sends its lines and shuts its sending side, as socat does at the end of
        # its input: every line run in order, every answer read, then the end.
        half = raw(port)
        half.sendall(b"VOLT 6;*OPC?\nVOLT 7;*OPC?\n")
        half.shutdown(socket.SHUT_WR)
        answers = [read_line(half), read_line(half), read_line(half)]
        check(f"half-closed: 1 twice, then the end ({answers})", answers == ["1", "1", ""])
        half.close()
        written = bytes_of(program.ask("written"))
        check(f"half-closed: both settings on the wire, 3C 32 then 46 32 ({written})",
              written == "3C 32 46 32")
        check("serve still runs", program.running())
    finally:
        if page is not None:
            page.quit()
        if site is not None:
            site.shutdown()
        program.end()
    check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
    finish()


main()
