#!/usr/bin/python3
"""web_hostile_test.py EMULATED_SUPPLY ZDROJ_CTL [--sanitized]: hostile HTTP against zdroj-ctl serve
--http on the emulated FT232R: 1,000 connections opened and dropped, a 10 MB header, a slow
request, 64 event streams at once, slow sockets from one address, requests sent back to back by
a client that never reads, a page of another name (DNS rebinding), the smuggling forms of
Content-Length, answers in request order, HEAD, and a connection that never says anything.
Meanwhile a watching page keeps getting every change, the poll keeps its pace (the chip's
requests counted) and the program stays within 64 MB (in a sanitized build: grows by less than
32 MB). Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import socket
import sys
import threading
import time


from web_support import EmulatedSupplyProgram, EventStream, bytes_of, check, finish, get, scpi

tool, ctl = sys.argv[1], sys.argv[2]
sanitized = "--sanitized" in sys.argv
program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http",
                                 "127.0.0.1:0"])


ask = program.ask


def pid():
    return int(ask("pid"))


def requests():
    return int(ask("requests").split()[1])


def poll_rate(seconds=2.0):
    first = requests()
    time.sleep(seconds)
    return (requests() - first) / seconds


most_kb = 0


def rss_kb():
    """The program's, not the emulation's that started it."""
    with open(f"/proc/{pid()}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def memory_ok(what):
    global most_kb
    rss = rss_kb()
    most_kb = max(most_kb, rss)
    if sanitized:
        check(f"{what}: grew by {rss - start_kb} kB, within 32 MB", rss - start_kb < 32 * 1024)
    else:
        check(f"{what}: {rss} kB, within 64 MB", rss < 64 * 1024)


def ended(connection):
    """True when the service closed `connection` (it has nothing to read from it)."""
    connection.setblocking(False)
    try:
        return connection.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True
    finally:
        connection.setblocking(True)


def exchange(raw, source=None, seconds=10.0):
    """All the service sends back to `raw`, sent at once, until it closes the connection."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=seconds,
                                          source_address=(source, 0) if source else None)
    connection.sendall(raw)
    data = b""
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            connection.settimeout(max(deadline - time.monotonic(), 0.01))
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    connection.close()
    return data


def parsed(data, head_first=False):
    """The answers in `data`, in order: each one's head fields, its status and its body's
    length; `head_first`: the first answers a HEAD."""
    answers = []
    while b"\r\n\r\n" in data:
        head, data = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        fields = {"status": int(lines[0].split()[1])}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        length = 0 if head_first and not answers else int(fields.get("content-length", 0))
        fields["body"] = min(length, len(data))
        data = data[length:]
        answers.append(fields)
    return answers


def exchange_answers(raw):
    """The statuses of the answers to `raw`, and their media types."""
    answers = parsed(exchange(raw))
    return ([answer["status"] for answer in answers],
            [answer.get("content-type", "").split(";")[0] for answer in answers])


def exchange_heads(raw, head_first=False):
    answers = parsed(exchange(raw), head_first)
    return [answer["status"] for answer in answers], answers


def fetch(raw, source=None):
    return [answer["status"] for answer in parsed(exchange(raw, source, 5.0))]


setting = [0]


def watcher_sees_a_change(what, watcher):
    """A setting over SCPI reaches the watching page within a few polls."""
    setting[0] = setting[0] % 200 + 1
    volts = setting[0] / 10
    code = round(volts * 10)
    scpi_answer = scpi(scpi_port, f"APPL {volts:.1f},1.5;*OPC?")
    deadline = time.monotonic() + 5
    seen = False
    while not seen and time.monotonic() < deadline:
        message = watcher.message(max(deadline - time.monotonic(), 0.01))
        seen = bool(message and message.get("programmed") == [code, 150])
    check(f"{what}: the watching page got the setting", scpi_answer == "1" and seen)


try:
    port = program.http_port()
    scpi_port = program.scpi_port()
    check("serve told both ports", port is not None and scpi_port is not None)
    check("start-up done", scpi(scpi_port, "*OPC?") == "1")
    baseline = poll_rate()
    print(f"  the chip's requests at rest: {baseline:.1f} a second")
    start_kb = rss_kb()
    watcher = EventStream("127.0.0.1", port)
    check("the watching page's greeting", watcher.message() is not None)
    silent = socket.create_connection(("127.0.0.1", port), timeout=5)
    silent_since = time.monotonic()

    # 1,000 connections opened and dropped, some in the middle of a request, some reset.
    for number in range(1000):
        connection = socket.create_connection(("127.0.0.1", port), timeout=5)
        if number % 3 == 1:
            connection.sendall(b"GET / HT")
        elif number % 3 == 2:
            connection.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        if number % 2:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        connection.close()
    status, body = get("127.0.0.1", port, "/")
    check("after 1,000 dropped connections the page is served", status == 200 and b"zdrojStart" in body)
    watcher_sees_a_change("after 1,000 dropped connections", watcher)
    memory_ok("after 1,000 dropped connections")

    # A 10 MB header: the server stops taking it (the socket's buffers fill) or closes it.
    big = socket.create_connection(("127.0.0.1", port), timeout=3)
    sent = 0
    try:
        big.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ")
        chunk = b"a" * 65536
        while sent < 10 * 1024 * 1024:
            big.sendall(chunk)
            sent += len(chunk)
        big.sendall(b"\r\n\r\n")
        answer = big.recv(4096)
    except (ConnectionResetError, BrokenPipeError, socket.timeout):
        answer = b""
    big.close()
    print(f"  10 MB header: {sent // 1024} kB taken, answer {answer[:40]!r}")
    check("a 10 MB header is not served", not answer.startswith(b"HTTP/1.1 200"))
    check("... nor taken whole", sent < 10 * 1024 * 1024)
    memory_ok("after a 10 MB header")
    watcher_sees_a_change("after a 10 MB header", watcher)

    # A slow request, a byte at a time, while 64 event streams open and everything goes on.
    slow_answer = []

    def slow_client():
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        for byte in b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n":
            connection.sendall(bytes([byte]))
            time.sleep(0.15)
        slow_answer.append(connection.recv(64))
        connection.close()

    slow = threading.Thread(target=slow_client)
    slow.start()
    # From four addresses: one may hold only 32 connections.
    pages = [EventStream("127.0.0.1", port, source=f"127.0.0.{2 + number % 4}")
             for number in range(64)]
    greeted = sum(1 for page in pages if page.message() is not None)
    check(f"64 event streams at once: all greeted ({greeted})", greeted == 64)
    busy = poll_rate()
    watcher_sees_a_change("with a slow request and 64 event streams", watcher)
    code = setting[0]
    got = 0
    kinds = {}
    # Read up to the setting, past the beats that came three times a second since the greeting
    # (more of them the slower the build): bounded by time, not by a count of events.
    deadline = time.monotonic() + 15
    for page in pages:
        message = None
        while time.monotonic() < deadline:
            message = page.message(max(deadline - time.monotonic(), 0.01))
            if message is None or message.get("programmed") == [code, 150]:
                break
            kinds[message.get("type")] = kinds.get(message.get("type"), 0) + 1
        got += bool(message and message.get("programmed") == [code, 150])
    print(f"  the events the 64 read before the setting: {kinds}")
    check(f"... every one of the 64 got the setting ({got})", got == 64)
    slow.join(15)
    check("the slow request is answered in the end",
          bool(slow_answer) and slow_answer[0].startswith(b"HTTP/1.1 200"), str(slow_answer))
    print(f"  the chip's requests with them: {busy:.1f} a second")
    check(f"the poll kept its pace ({busy:.1f} against {baseline:.1f} requests a second)",
          busy >= 0.7 * baseline)
    memory_ok("with 64 event streams")
    for page in pages:
        page.close()

    # Slow sockets from one address: past its share they are closed at once, those taken are
    # closed once their request is not whole 10 s after its first byte however often a byte
    # comes, and a polite client from another address is served all the while.
    slow_sockets = []
    for _ in range(40):
        connection = socket.create_connection(("127.0.0.1", port), timeout=5)
        connection.sendall(b"G")
        slow_sockets.append(connection)
    time.sleep(0.5)
    shut = sum(1 for connection in slow_sockets if ended(connection))
    check(f"slow sockets from one address past its share closed at once ({shut} of 40)",
          shut >= 8)
    status = fetch(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", source="127.0.0.2")
    check(f"meanwhile a client from 127.0.0.2 is served ({status})", status == [200])
    open_sockets = [connection for connection in slow_sockets if not ended(connection)]
    still_open = len(open_sockets)
    for _ in range(12):
        time.sleep(1)
        for connection in open_sockets:
            try:
                connection.sendall(b"E")
            except OSError:
                pass
    cut = sum(1 for connection in open_sockets if ended(connection))
    check(f"a byte a second keeps none past 10 s after its first ({cut} of {still_open} cut)",
          still_open > 0 and cut == still_open)
    for connection in slow_sockets:
        connection.close()
    status = fetch(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    check(f"then 127.0.0.1 is served again ({status})", status == [200])
    watcher_sees_a_change("after the slow sockets", watcher)

    # Requests sent back to back by a client that never reads: no longer read once 512 kB of
    # answers wait, then dropped; the program's memory stays bounded.
    flood = socket.create_connection(("127.0.0.1", port), timeout=5)
    flood.setblocking(False)
    batch = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * 1000
    pushed = 0
    stalled_since = None
    deadline = time.monotonic() + 20
    # Until it stalls: the system's buffers on both ends take some megabytes first.
    while pushed < 64 * 1024 * 1024 and time.monotonic() < deadline:
        try:
            pushed += flood.send(batch)
            stalled_since = None
        except BlockingIOError:
            stalled_since = stalled_since or time.monotonic()
            if time.monotonic() - stalled_since > 2:
                break
            time.sleep(0.01)
        except OSError:
            break
    print(f"  the client that never reads pushed {pushed / 1e6:.2f} MB of requests")
    check("a client that never reads is no longer read", stalled_since is not None)
    memory_ok(f"after {pushed // 1024} kB of requests never read")
    watcher_sees_a_change("while the client that never reads is there", watcher)
    dropped = False
    deadline = time.monotonic() + 20
    while not dropped and time.monotonic() < deadline:
        try:
            flood.send(b"G")
        except BlockingIOError:
            pass
        except OSError:
            dropped = True
        time.sleep(0.2)
    check("... and dropped", dropped)
    flood.close()
    memory_ok("after the client that never reads left")

    # Answers in request order: a setting waits for the supply's echo, the requests behind it
    # are answered at once, yet their answers go out after its.
    ask("written")
    body = b'{"voltage":"3.3","current":"0.50"}'
    statuses, kinds = exchange_answers(
        b"POST /setting HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body +
        b"GET /lxi/identification HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    check(f"answers in request order ({statuses}, {kinds})",
          statuses == [200, 200, 200] and kinds == ["application/json", "application/xml",
                                                    "text/plain"])
    check("... and the setting was made", bytes_of(ask("written")) == "21 32")

    # HEAD as GET without the body, and a method a path does not take.
    statuses, heads = exchange_heads(
        b"HEAD /page.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        b"GET /page.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        b"DELETE /page.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        head_first=True)
    check(f"HEAD, GET, DELETE: {statuses}", statuses == [200, 200, 405])
    check("HEAD tells the length GET sends, without the body",
          heads[0]["content-length"] == heads[1]["content-length"] and heads[1]["body"] ==
          int(heads[1]["content-length"]) and heads[0]["body"] == 0)
    check(f"405 names what the path takes ({heads[2].get('allow')})",
          heads[2].get("allow") == "GET, HEAD")

    # The forms of Content-Length by which one request hides another, and a chunked body:
    # refused, the connection closed, and the request inside never answered.
    inner = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    for name, fields, wanted in [
            ("-1", [b"Content-Length: -1"], 400),
            ("0x23", [b"Content-Length: 0x23"], 400),
            ("2^64+35", [b"Content-Length: 18446744073709551651"], 400),
            ("35, 35", [b"Content-Length: 35, 35"], 400),
            ("two that differ", [b"Content-Length: 0", b"Content-Length: 35"], 400),
            ("two alike", [b"Content-Length: 35", b"Content-Length: 35"], 400),
            ("chunked", [b"Transfer-Encoding: chunked"], 501)]:
        statuses, _ = exchange_answers(
            b"POST /setting HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
            b"".join(field + b"\r\n" for field in fields) + b"\r\n" + inner + inner)
        check(f"Content-Length {name}: {statuses}", statuses == [wanted])

    # DNS rebinding: another site's page whose name resolves to 127.0.0.1 reaches no route.
    ask("written")
    for host in [b"rebind.example", f"rebind.example:{port}".encode(),
                 f"127.0.0.1:{port + 1}".encode(), b"127.0.0.1.rebind.example"]:
        statuses, _ = exchange_answers(
            b"POST /setting HTTP/1.1\r\nHost: " + host + b"\r\nContent-Type: application/json"
            b"\r\nOrigin: http://" + host + b"\r\nContent-Length: " + str(len(body)).encode() +
            b"\r\n\r\n" + body)
        check(f"Host {host.decode()}: {statuses}", statuses == [421])
    time.sleep(0.5)
    check("... and nothing reached the wire", bytes_of(ask("written")) == "")
    served = [fetch(b"GET /metrics HTTP/1.1\r\nHost: " + host + b"\r\nConnection: close\r\n\r\n")
              for host in [b"127.0.0.1", f"localhost:{port}".encode(), b"[::1]"]]
    check(f"this computer's own names are served ({served})", served == [[200]] * 3)
    watcher_sees_a_change("after the refused requests", watcher)

    # A connection that never said anything is closed once idle for 30 s.
    silent.settimeout(max(40 - (time.monotonic() - silent_since), 1))
    try:
        closed = silent.recv(1) == b""
    except (socket.timeout, ConnectionResetError):
        closed = False
    check("a silent connection is closed after 30 s", closed)
    watcher_sees_a_change("at the end", watcher)
    check("serve still runs", program.running())
    print(f"  the most memory seen: {most_kb} kB")
finally:
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
