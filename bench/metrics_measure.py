#!/usr/bin/python3
"""metrics_measure.py [BUILD]: the time of a /metrics scrape of zdroj-ctl --demo serve --http,
from its client (bench/README.md).

One HTTP/1.1 connection kept open, as Prometheus keeps it; GET /metrics and, as the floor of the
HTTP server itself, GET of a path with no route (404), in alternating blocks of 10, 2,000 each
after 100 to warm up. From the request's first byte to the answer's last, with http.client.
Prints median, p99 and maximum of each, and the body's size. Not part of the tests."""
import http.client
import os
import re
import statistics
import subprocess
import sys
import time

REQUESTS = int(os.environ.get("ZDROJ_METRICS_REQUESTS", "2000"))
BLOCK = 10
WARM_UP = 100
PAGE = re.compile(rb"str\xc3\xa1nka naslouch\xc3\xa1 na http://127\.0\.0\.1:(\d+)/")


def start(build):
    serve = subprocess.Popen([os.path.join(build, "zdroj-ctl"), "serve", "--demo", "--listen",
                              "127.0.0.1:0", "--http", "127.0.0.1:0"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        line = serve.stderr.readline()
        match = PAGE.search(line)
        if match:
            return serve, int(match.group(1))
    serve.kill()
    sys.exit("zdroj-ctl serve told no HTTP port")


def timed(connection, path):
    begin = time.perf_counter_ns()
    connection.request("GET", path)
    answer = connection.getresponse()
    body = answer.read()
    elapsed = (time.perf_counter_ns() - begin) / 1e6
    return elapsed, answer.status, len(body)


def summary(name, times):
    times = sorted(times)
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    return (f"{name:<22} median {statistics.median(times):.3f} ms  p99 {p99:.3f} ms  "
            f"max {times[-1]:.3f} ms  ({len(times)} requests)")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    serve, port = start(build)
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        for _ in range(WARM_UP):
            timed(connection, "/metrics")
            timed(connection, "/no-such-page")
        metrics, floor = [], []
        size = 0
        while len(metrics) < REQUESTS:
            for _ in range(BLOCK):
                elapsed, status, size = timed(connection, "/metrics")
                assert status == 200, status
                metrics.append(elapsed)
            for _ in range(BLOCK):
                elapsed, status, _ = timed(connection, "/no-such-page")
                assert status == 404, status
                floor.append(elapsed)
        connection.close()
        print(summary("GET /metrics", metrics))
        print(summary("GET (404, no route)", floor))
        print(f"/metrics body: {size} bytes")
    finally:
        serve.terminate()
        serve.wait(10)


main()
