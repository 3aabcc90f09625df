#!/usr/bin/python3
"""web_stream_test.py EMULATED_SUPPLY ZDROJ_CTL: the page's event stream and its settings as
plain clients on sockets see them, against zdroj-ctl serve --http on the emulated FT232R: the
stream's opening (retry, the history in events, the state with its limits), a page that comes
back with Last-Event-ID getting the points after it, a foreign Origin refused on /events and
/setting with nothing on the wire, at most four settings waiting per connection (429 past them),
a POST flood then close leaving nothing more on the wire, at most 128 pages, "/" with the state
alone and deflated, /lxi/identification named by the socket's own port, and the loss
ending the stream (serve --exit-on-loss). Needs ZDROJ_UMOCKDEV_PRELOAD."""
import json
import os
import re
import socket
import sys
import time
import urllib.request
import zlib

from web_support import EmulatedSupplyProgram, EventStream, check, eventually, finish, scpi

tool, ctl = sys.argv[1], sys.argv[2]
program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--exit-on-loss",
                                 "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"])

ask = program.ask


def wire():
    return re.sub(r"@\d+", "", ask("written"))


def post_raw(connection, body, origin=None):
    head = (f"POST /setting HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n")
    if origin:
        head += f"Origin: {origin}\r\n"
    connection.sendall(head.encode() + b"\r\n" + body)


def read_statuses(connection, count, seconds=15):
    """The statuses of the next `count` answers on `connection`, in the order they came."""
    data = b""
    statuses = []
    deadline = time.monotonic() + seconds
    while len(statuses) < count and time.monotonic() < deadline:
        while b"\r\n\r\n" in data and len(statuses) < count:
            head, rest = data.split(b"\r\n\r\n", 1)
            length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
            if len(rest) < length:
                break
            statuses.append(int(head.split()[1]))
            data = rest[length:]
        if len(statuses) < count:
            connection.settimeout(max(deadline - time.monotonic(), 0.01))
            try:
                chunk = connection.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            data += chunk
    return statuses


try:
    port = program.http_port()
    scpi_port = program.scpi_port()
    check("serve told both ports", port is not None and scpi_port is not None,
          str(program.stderr()))
    check("start-up done", scpi(scpi_port, "*OPC?") == "1")
    check("start-up bytes F1 00", wire() == "F1 00")

    # The opening: retry first, the history whole, then the state with the limits.
    first = EventStream("127.0.0.1", port)
    check("/events: 200, text/event-stream",
          first.status == 200 and first.headers.get("content-type", "").startswith(
              "text/event-stream"), f"{first.status} {first.headers}")
    points = first.history()
    check("the first history ends with done", points is not None and len(points) >= 1,
          str(points))
    check("... its events come after retry: 1000", first.retry == 1000)
    state = first.message()
    check("then the state", state is not None and state.get("type") == "state", str(state))
    check("... with the limits of the supply", state and state.get("limits") == {
        "voltage": {"max": 24.0, "step": 0.1, "decimals": 1},
        "current": {"max": 2.0, "step": 0.01, "decimals": 2}}, str(state and state["limits"]))
    check("... and its serial", state and state.get("serial") == "ZD7")
    opened_at = first.last_id

    check("a setting over SCPI", scpi(scpi_port, "APPL 12.3,1.5;*OPC?") == "1")
    live = None
    for _ in range(10):
        live = first.message()
        if live is None or live.get("programmed") == [123, 150]:
            break
    check("the open page gets it", live is not None and live.get("programmed") == [123, 150],
          str(live))
    check("... its point's time is the event's id",
          live and live["points"] and str(int(live["points"][-1][0])) == first.last_id,
          f"{live} {first.last_id}")
    newest = first.last_id
    first.close()

    back = EventStream("127.0.0.1", port, headers={"Last-Event-ID": opened_at})
    missed = back.history()
    check("a page back with Last-Event-ID gets the points after it",
          missed is not None and missed and all(p[0] > int(opened_at) for p in missed)
          and any(p[2] == 123 and p[3] == 150 for p in missed), f"{opened_at} {missed}")
    back.close()
    again = EventStream("127.0.0.1", port, path=f"/events?since={newest}")
    check("... and none with ?since= of its newest point", again.history() == [])
    again.close()

    # Another site's page in the user's browser: refused, nothing done.
    wire()
    foreign = EventStream("127.0.0.1", port, headers={"Origin": "http://evil.example"})
    check(f"/events from a foreign Origin: 403 ({foreign.status})", foreign.status == 403)
    foreign.close()
    own = EventStream("127.0.0.1", port, headers={"Origin": f"http://127.0.0.1:{port}"})
    check(f"/events from its own Origin: 200 ({own.status})", own.status == 200)
    own.close()
    for origin in ("http://evil.example", f"http://127.0.0.1:{port + 1}", "null",
                   f"https://127.0.0.1:{port}"):
        with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
            post_raw(connection, b'{"voltage": "7", "current": "1"}', origin)
            statuses = read_statuses(connection, 1)
        check(f"/setting from Origin {origin}: 403 ({statuses})", statuses == [403])
    time.sleep(0.5)
    check("... nothing on the wire", wire() == "")
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        post_raw(connection, b'{"voltage": "7", "current": "1"}', f"http://127.0.0.1:{port}")
        statuses = read_statuses(connection, 1)
    check(f"/setting from its own Origin: 200 ({statuses})", statuses == [200])
    check("... one exchange on the wire", wire() == "46 64")

    # Settings sent back to back on one connection: four wait, the others are refused.
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        for volts in range(1, 9):
            post_raw(connection, json.dumps({"voltage": str(volts), "current": "1"}).encode())
        statuses = read_statuses(connection, 8)
    check(f"eight settings at once on one connection: four made, four 429 ({statuses})",
          statuses == [200] * 4 + [429] * 4)
    check("... four exchanges on the wire", wire() == "0A 64 14 64 1E 64 28 64")

    # A flood of settings, then the connection closed at once: of the four it had waiting the
    # one under way ends (and perhaps the next had begun), the others are dropped.
    wire()
    flood = socket.create_connection(("127.0.0.1", port), timeout=5)
    for number in range(50):
        post_raw(flood, json.dumps({"voltage": str(number % 200 / 10), "current": "1"}).encode())
    time.sleep(0.05)
    flood.close()
    time.sleep(1.5)
    after_close = wire()
    exchanges = len(after_close.split()) // 2
    check(f"a flood closed: at most two of its settings made ({after_close})", exchanges <= 2)
    time.sleep(1.5)
    check("... then nothing more on the wire", wire() == "")
    check("serve still answers", scpi(scpi_port, "*OPC?") == "1")

    # At most 128 pages (from four addresses, as one address holds at most 32 connections).
    pages = [EventStream("127.0.0.1", port, source=f"127.0.0.{2 + number % 4}")
             for number in range(128)]
    opened = sum(1 for page in pages if page.status == 200 and page.history() is not None)
    extra = EventStream("127.0.0.1", port, source="127.0.0.6")
    check(f"128 pages served ({opened}), the 129th refused: 503 ({extra.status})",
          opened == 128 and extra.status == 503)
    extra.close()
    for page in pages:
        page.close()

    def served_again():
        page = EventStream("127.0.0.1", port, source="127.0.0.6")
        page.close()
        return page.status == 200
    check("... and a page served once the others left", eventually(served_again, 5, 0.2))

    # "/": the state alone (the points come over the stream), deflated for a browser.
    request = urllib.request.Request(f"http://127.0.0.1:{port}/",
                                     headers={"Accept-Encoding": "gzip, deflate"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        encoding, body = answer.headers.get("Content-Encoding"), answer.read()
    html = zlib.decompress(body).decode() if encoding == "deflate" else ""
    check(f"/ deflated ({encoding})", encoding == "deflate" and "zdrojStart" in html)
    check("... carrying no points", '"points":[]' in html)

    # The identification as the socket was reached, whatever Host says.
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        connection.sendall(b"GET /lxi/identification HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           b"Connection: close\r\n\r\n")
        xml = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            xml += chunk
    check("/lxi/identification for a Host without a port names the socket's port",
          f"<IdentificationURL>http://127.0.0.1:{port}/lxi/identification<".encode() in xml,
          xml.decode("utf-8", "replace")[-400:])

    # The loss: told on the stream in two sentences, then the stream ends.
    watcher = EventStream("127.0.0.1", port)
    watcher.history()
    ask("unplug")
    lost = None
    for _ in range(20):
        lost = watcher.message()
        if lost is None or lost.get("type") == "lost":
            break
    check("the loss on the stream", lost is not None and lost.get("message") == (
        "PC není spojené se zdrojem!!! Spojení se zdrojem se ztratilo: jeho USB převodník zmizel "
        "(vytažený kabel nebo vypnutý zdroj)."), str(lost))
    check("... then the stream ends", watcher.message() is None and watcher.ended)
    check("the loss: exit code 1", eventually(lambda: ask("status") == "exited 1"))
finally:
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
