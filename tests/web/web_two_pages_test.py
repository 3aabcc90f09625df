#!/usr/bin/python3
"""web_two_pages_test.py EMULATED_SUPPLY ZDROJ_CTL: two pages on the event stream of zdroj-ctl
serve --http on the emulated FT232R, one of which never reads, while settings over SCPI and the
fuse going on and off make events: the one that never reads is dropped once 512 kB wait for it,
the page count in /metrics falls by one, and the reading page got every event (its points are
those the history holds since its first). Runs itself again under unshare --net, on a loopback
whose sockets' send buffers stay small (64 kB at most), so that what waits for the page that
never reads piles up in the program rather than in the kernel. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import re
import socket
import sys
import threading
import time
import urllib.request

from web_support import (EmulatedSupplyProgram, EventStream, check, enter_network_namespace,
                         eventually, finish, scpi)

enter_network_namespace()
with open("/proc/sys/net/ipv4/tcp_wmem", "w") as wmem:
    wmem.write("4096 16384 65536\n")

tool, ctl = sys.argv[1], sys.argv[2]
program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http",
                                 "127.0.0.1:0"])


ask = program.ask


def pages_open():
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as answer:
        found = re.search(r"^zdroj_http_pages (\d+)$", answer.read().decode(), re.M)
    return int(found.group(1)) if found else None


try:
    port = program.http_port()
    scpi_port = program.scpi_port()
    check("serve told both ports", port is not None and scpi_port is not None,
          str(program.stderr()))
    check("start-up done", scpi(scpi_port, "*OPC?") == "1")

    reader = EventStream("127.0.0.1", port)
    check("the reading page's history", reader.history() is not None)
    greedy = EventStream("127.0.0.1", port, receive_buffer=4096)
    check("two pages counted", eventually(lambda: pages_open() == 2, 5), str(pages_open()))
    points = []
    first_id = [None]
    stop = threading.Event()

    def read_all():
        while not stop.is_set():
            message = reader.message(0.5)
            if message and message.get("type") == "state" and message["points"]:
                first_id[0] = first_id[0] or str(int(message["points"][0][0]) - 1)
                points.extend(message["points"])

    def toggle_fuse():
        tripped = False
        while not stop.is_set():
            tripped = not tripped
            ask("fuse tripped" if tripped else "fuse holds")
            time.sleep(0.15)

    threads = [threading.Thread(target=read_all), threading.Thread(target=toggle_fuse)]
    for thread in threads:
        thread.start()
    # One setting a line: the SCPI service makes only the last of a line's settings.
    settings = socket.create_connection(("127.0.0.1", scpi_port), timeout=10)
    answers = settings.makefile("rb")
    made = 0
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline and (made % 20 or pages_open() == 2):
        settings.sendall(f"APPL {made % 240 / 10 + 0.1:.1f},1.0;*OPC?\n".encode())
        if answers.readline() != b"1\n":
            break
        made += 1
    settings.close()
    left = pages_open()
    stop.set()
    for thread in threads:
        thread.join(10)
    print(f"  {made} settings and {len(points)} points until the page that never reads went")
    check(f"the page that never reads is dropped: one page left ({left})", left == 1)

    # Whatever reached the reading page, in order, is what the history holds since its first.
    since = EventStream("127.0.0.1", port, headers={"Last-Event-ID": first_id[0] or "0"})
    held = since.history()
    since.close()
    count = len(held or [])
    check(f"the reading page got every point ({len(points)} of {count})",
          held is not None and 0 < count <= 2000 and points[:count] == held)

    greedy.connection.settimeout(5)
    ended = False
    try:
        while not ended:
            ended = greedy.connection.recv(1 << 20) == b""
    except (ConnectionResetError, socket.timeout):
        ended = True
    check("... and the stream of the one that never reads ended", ended)
    greedy.close()
    reader.close()
    check("no page left counted", eventually(lambda: pages_open() == 0, 5), str(pages_open()))
finally:
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
