#!/usr/bin/python3
"""web_hostile_test.py EMULATED_SUPPLY ZDROJ_CTL [--sanitized]: hostile HTTP against zdroj-ctl serve
--http on the emulated FT232R: 1,000 connections opened and dropped, a 10 MB header, a slow
request, 64 WebSockets at once, a WebSocket client that never reads while it sends pings, and a
connection that never says anything. Meanwhile a watching page keeps getting every change, the
poll keeps its pace (the chip's requests counted) and the program stays within 64 MB (in a
sanitized build: grows by less than 32 MB). Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import socket
import subprocess
import sys
import threading
import time

from web_support import Program, WebSocketClient, check, finish, get, scpi

tool, ctl = sys.argv[1], sys.argv[2]
sanitized = "--sanitized" in sys.argv
os.environ["LD_PRELOAD"] = os.environ["ZDROJ_UMOCKDEV_PRELOAD"]
program = Program([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"],
                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
os.environ.pop("LD_PRELOAD")
ask_lock = threading.Lock()


def ask(command):
    with ask_lock:
        program.process.stdin.write(command.encode() + b"\n")
        program.process.stdin.flush()
        return program.process.stdout.readline().decode().strip()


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
    watcher = WebSocketClient("127.0.0.1", port)
    check("the watching page's greeting", watcher.message() is not None)
    silent = socket.create_connection(("127.0.0.1", port), timeout=5)
    silent_since = time.monotonic()

    # 1,000 connections opened and dropped, some in the middle of a request, some reset.
    for number in range(1000):
        connection = socket.create_connection(("127.0.0.1", port), timeout=5)
        if number % 3 == 1:
            connection.sendall(b"GET / HT")
        elif number % 3 == 2:
            connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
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
        big.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: ")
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

    # A slow request, a byte at a time, while 64 WebSockets open and everything goes on.
    slow_answer = []

    def slow_client():
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        for byte in b"GET / HTTP/1.1\r\nHost: x\r\n\r\n":
            connection.sendall(bytes([byte]))
            time.sleep(0.15)
        slow_answer.append(connection.recv(64))
        connection.close()

    slow = threading.Thread(target=slow_client)
    slow.start()
    pages = [WebSocketClient("127.0.0.1", port) for _ in range(64)]
    greeted = sum(1 for page in pages if page.message() is not None)
    check(f"64 WebSockets at once: all greeted ({greeted})", greeted == 64)
    busy = poll_rate()
    watcher_sees_a_change("with a slow request and 64 WebSockets", watcher)
    code = setting[0]
    got = 0
    for page in pages:
        for _ in range(10):
            message = page.message(3)
            if message is None or message.get("programmed") == [code, 150]:
                break
        got += bool(message and message.get("programmed") == [code, 150])
    check(f"... every one of the 64 got the setting ({got})", got == 64)
    slow.join(15)
    check("the slow request is answered in the end",
          bool(slow_answer) and slow_answer[0].startswith(b"HTTP/1.1 200"), str(slow_answer))
    print(f"  the chip's requests with them: {busy:.1f} a second")
    check(f"the poll kept its pace ({busy:.1f} against {baseline:.1f} requests a second)",
          busy >= 0.7 * baseline)
    memory_ok("with 64 WebSockets")
    for page in pages:
        page.close()

    # A WebSocket client that never reads and floods pings: dropped once its answers pile up.
    greedy = WebSocketClient("127.0.0.1", port)
    greedy.connection.setblocking(False)
    mask = b"\x00\x00\x00\x00"
    ping = bytes([0x89, 0x80 | 125]) + mask + b"p" * 125
    flood = ping * 500
    pushed = 0
    dropped = False
    stalled_since = None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            pushed += greedy.connection.send(flood)
            stalled_since = None
        except BlockingIOError:
            stalled_since = stalled_since or time.monotonic()
            if time.monotonic() - stalled_since > 2:
                break
            time.sleep(0.01)
        except (ConnectionResetError, BrokenPipeError):
            dropped = True
            break
    print(f"  the greedy client pushed {pushed / 1e6:.1f} MB of pings; dropped: {dropped}")
    check("a client that never reads is dropped or stalled", dropped or stalled_since is not None)
    memory_ok("after the client that never reads")
    watcher_sees_a_change("while the client that never reads is there", watcher)
    greedy.close()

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
    if program.running():
        ask("quit")
    program.wait()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
