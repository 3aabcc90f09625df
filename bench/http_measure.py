#!/usr/bin/python3
"""bench/http_measure.py ZDROJ_CTL [ZDROJ_CTL...]: the page's HTTP service of each zdroj-ctl
given (say, another branch's build beside this one), on zdroj-ctl --demo serve --http:

(a) requests sent back to back by a client that never reads its answers: of the page ("/", a
    few kB) and of the chart library ("/dygraph.min.js", 128 kB to a client that does not ask
    for it deflated), first 82 kB of them, then up to 3 MB (less if the service stops taking
    them): the program's resident memory at its most while they wait, and 5 s after the client
    has left. A program past 1 GB is stopped there, so that the machine is not put at risk.
(b) /metrics requests per second: 4 client processes, each asking on its own keep-alive
    connection one request after another for 10 s; the program's CPU time per request beside
    it, since the clients, not the program, may be what limits the rate.

Not part of the tests; no display."""
import multiprocessing
import os
import re
import socket
import sys
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "support"))
from program_checks import Program  # noqa: E402

HTTP = re.compile(r"stránka naslouchá na http://([0-9.]+):(\d+)/$")
STOP_KB = 1024 * 1024
CLIENTS = 4
RATE_SECONDS = 10.0
METRICS = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


def started(ctl):
    program = Program([ctl, "--demo", "serve", "--http", "127.0.0.1:0"])
    port = program.told(HTTP, 2, 20)
    if port is None:
        raise SystemExit(f"{ctl}: no port told: {program.stderr()}")
    time.sleep(1.5)  # the demo's first report
    return program, port


class MostMemory:
    """The program's resident memory sampled every 20 ms; it is stopped past STOP_KB."""

    def __init__(self, program):
        self.program = program
        self.most = 0
        self.stopped = False
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._done.is_set() and self.program.running():
            try:
                rss = self.program.rss_kb()
            except (OSError, RuntimeError):
                break
            self.most = max(self.most, rss)
            if rss > STOP_KB:
                self.stopped = True
                self.program.process.kill()
                break
            time.sleep(0.02)

    def end(self):
        self._done.set()
        self._thread.join(2)


def unread_requests(ctl, path, total):
    program, port = started(ctl)
    at_rest = program.rss_kb()
    watch = MostMemory(program)
    client = socket.create_connection(("127.0.0.1", port), timeout=5)
    client.setblocking(False)
    batch = (b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") * 1000
    pushed = 0
    stalled_since = None
    began = time.monotonic()
    while pushed < total and time.monotonic() - began < 20 and not watch.stopped:
        try:
            pushed += client.send(batch[: total - pushed])
            stalled_since = None
        except BlockingIOError:
            stalled_since = stalled_since or time.monotonic()
            if time.monotonic() - stalled_since > 2:
                break
            time.sleep(0.01)
        except OSError:
            break
    time.sleep(2)  # what it does with them while they wait
    client.close()
    time.sleep(5)
    after = None if watch.stopped or not program.running() else program.rss_kb()
    watch.end()
    program.stop()
    most = f"> {STOP_KB // 1024} MB (stopped)" if watch.stopped else f"{watch.most / 1024:.1f} MB"
    after_text = "-" if after is None else f"{after / 1024:.1f} MB"
    print(f"  {path.decode()}: {pushed / 1024:.0f} kB of requests taken: at rest {at_rest / 1024:.1f} MB, "
          f"at most {most}, 5 s after the client left {after_text}")


def ask_metrics(port, seconds, counts, index):
    answered = 0
    connection = None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if connection is None:
            connection = socket.create_connection(("127.0.0.1", port), timeout=5)
            buffer = b""
        connection.sendall(METRICS)
        try:
            while b"\r\n\r\n" not in buffer:
                chunk = connection.recv(65536)
                if not chunk:
                    raise ConnectionError
                buffer += chunk
            head, buffer = buffer.split(b"\r\n\r\n", 1)
            length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
            while len(buffer) < length:
                chunk = connection.recv(65536)
                if not chunk:
                    raise ConnectionError
                buffer += chunk
            buffer = buffer[length:]
            answered += 1
        except (ConnectionError, OSError):
            connection.close()
            connection = None
    counts[index] = answered


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def metrics_rate(ctl):
    program, port = started(ctl)
    counts = multiprocessing.Array("l", CLIENTS)
    clients = [multiprocessing.Process(target=ask_metrics, args=(port, RATE_SECONDS, counts, i))
               for i in range(CLIENTS)]
    cpu_before = cpu_seconds(program.process.pid)
    for client in clients:
        client.start()
    for client in clients:
        client.join(RATE_SECONDS + 10)
    cpu = cpu_seconds(program.process.pid) - cpu_before
    program.stop()
    answered = sum(counts)
    print(f"  /metrics: {answered / RATE_SECONDS:.0f} requests a second ({CLIENTS} clients), "
          f"the program's CPU {1e6 * cpu / max(answered, 1):.0f} µs a request")


def main():
    for ctl in sys.argv[1:]:
        print(f"{ctl}:")
        print("(a) requests never read:")
        for path in (b"/", b"/dygraph.min.js"):
            unread_requests(ctl, path, 82 * 1024)
            unread_requests(ctl, path, 3 * 1024 * 1024)
        print("(b) requests per second:")
        metrics_rate(ctl)


if __name__ == "__main__":
    main()
