#!/usr/bin/python3
"""bench/web_measure.py [BUILD]: the web page measured from its clients.

(a) CTS to red on the page: zdroj-ctl serve --http on the emulated FT232R, one headless Chromium
    page; the chip's CTS is set and the time until the page's light turns red is taken from the
    page's own clock (a MutationObserver), 50 trips; median and max.
(b) 32 pages and 4 SCPI clients at once on zdroj-ctl --demo serve: 32 WebSocket clients reading
    every push, 4 SCPI clients (three asking VOLT? as fast as they can, one setting every second),
    for 10 s: the program's CPU and memory, then the same under gdb with a breakpoint on the
    model's poll for the gaps between polls.
(c) The page's weight: what a browser loads for it, as the program sends it.
(d) A page with a full day's history (tests/web/full_history_server: 2^18 points in the ring, the
    last hour a change at every poll) in headless Chromium while a change is pushed about ten
    times a second: the age of each change when the page shows it (the page's clock less the
    change's time), for a minute; median and max, the first second beside the last.
(e) The unsent bound in bytes: in a network namespace of its own (as root) whose loopback sockets'
    send buffers stay small (64 kB at most), full_history_server with two pages on the event
    stream, one of which stops reading: the bytes of events the reading page got from then until
    /metrics counts one page fewer (what piled up for the other, kernel buffers included), and
    the server's memory meanwhile.

Not part of the tests. Needs what the web tests need, umockdev for (a) and gdb for the gaps."""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "web"))
from web_support import EventStream, Program, browser, follow_changes  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
ctl = os.path.join(build, "zdroj-ctl")
tool = os.path.join(build, "tests", "usb", "emulated_supply")
server = os.path.join(build, "tests", "web", "full_history_server")
TRIPS = 50
PUSH_SECONDS = 60.0
LOAD_SECONDS = 10.0
# ZDROJ_BENCH_PAGES=0 gives the same load without the pages, for comparison.
PAGES = int(os.environ.get("ZDROJ_BENCH_PAGES", "32"))


def preload():
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("ZDROJ_UMOCKDEV_PRELOAD"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("no umockdev preload in the build's cache")


def describe(what, values, unit="ms"):
    print(f"  {what}: median {statistics.median(values):.1f} {unit}, min {min(values):.1f}, "
          f"max {max(values):.1f} ({len(values)})")


def cts_to_red():
    print(f"(a) CTS to red on the page, {TRIPS} trips, emulated FT232R:")
    os.environ["LD_PRELOAD"] = preload()
    program = Program([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"],
                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    os.environ.pop("LD_PRELOAD")

    def ask(command):
        program.process.stdin.write(command.encode() + b"\n")
        program.process.stdin.flush()
        return program.process.stdout.readline().decode().strip()

    page = browser()
    try:
        page.get(f"http://127.0.0.1:{program.http_port()}/")
        page.execute_script("""
            window.benchChanges = [];
            new MutationObserver(() => window.benchChanges.push(
                [Date.now(), document.getElementById('fuse-light').className]))
              .observe(document.getElementById('fuse-light'), {attributes: true});""")
        delays = []
        for _ in range(TRIPS):
            time.sleep(0.25)
            page.execute_script("window.benchChanges = [];")
            sent = time.time() * 1000
            ask("fuse tripped")
            deadline = time.monotonic() + 5
            red = None
            while red is None and time.monotonic() < deadline:
                for at, name in page.execute_script("return window.benchChanges"):
                    if name == "light tripped":
                        red = at
                time.sleep(0.01)
            if red is not None:
                delays.append(red - sent)
            ask("fuse holds")
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and page.execute_script(
                    "return document.getElementById('fuse-light').className") != "light holds":
                time.sleep(0.01)
        describe("CTS set to the light red (the poll is 100 ms)", delays)
    finally:
        page.quit()
        ask("quit")
        program.wait()


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def rss_kb(pid, key="VmRSS:"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def load(http, port, seconds):
    """32 pages and 4 SCPI clients for `seconds`; (pushes the pages got, answers, worst answer)."""
    stop = time.monotonic() + seconds
    pushes = [0]
    answers = [0]
    worst = [0.0]
    lock = threading.Lock()
    pages = [EventStream("127.0.0.1", http) for _ in range(PAGES)]

    def read(page):
        while time.monotonic() < stop:
            if page.message(0.5) is not None:
                with lock:
                    pushes[0] += 1

    def ask():
        with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
            reader = connection.makefile("rb")
            while time.monotonic() < stop:
                begin = time.monotonic()
                connection.sendall(b"VOLT?\n")
                reader.readline()
                with lock:
                    answers[0] += 1
                    worst[0] = max(worst[0], time.monotonic() - begin)

    def set_every_second():
        volts = 1
        with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
            reader = connection.makefile("rb")
            while time.monotonic() < stop:
                connection.sendall(f"APPL {volts},1.5;*OPC?\n".encode())
                reader.readline()
                volts = volts % 20 + 1
                time.sleep(1)

    threads = [threading.Thread(target=read, args=(page,)) for page in pages]
    # Four SCPI clients, as many as the service takes: three asking, one setting.
    threads += [threading.Thread(target=ask) for _ in range(3)]
    threads.append(threading.Thread(target=set_every_second))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(seconds + 10)
    for page in pages:
        page.close()
    return pushes[0], answers[0], worst[0] * 1000


def pages_and_clients():
    print(f"(b) {PAGES} pages and 4 SCPI clients for {LOAD_SECONDS:.0f} s, zdroj-ctl --demo serve:")
    program = Program([ctl, "--demo", "serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"])
    try:
        http, port = program.http_port(), program.scpi_port()
        time.sleep(1)
        pid = program.process.pid
        idle_cpu = cpu_ms(pid)
        time.sleep(LOAD_SECONDS)
        idle_cpu = cpu_ms(pid) - idle_cpu
        before_kb = rss_kb(pid)
        cpu = cpu_ms(pid)
        pushes, answers, worst = load(http, port, LOAD_SECONDS)
        cpu = cpu_ms(pid) - cpu
        print(f"  idle {LOAD_SECONDS:.0f} s: CPU {idle_cpu:.0f} ms; memory {before_kb} kB")
        print(f"  loaded: CPU {cpu:.0f} ms ({100 * cpu / 1000 / LOAD_SECONDS:.1f} % of a core), "
              f"memory {rss_kb(pid)} kB (peak {rss_kb(pid, 'VmHWM:')} kB)")
        print(f"  the pages got {pushes} pushes; {answers} SCPI answers, the slowest {worst:.1f} ms")
    finally:
        program.stop()
    if not shutil.which("gdb"):
        print("  the poll's gaps not timed: gdb is missing")
        return
    folder = tempfile.mkdtemp()
    script = os.path.join(folder, "polls.gdb")
    with open(script, "w") as file:
        file.write("set pagination off\nset confirm off\npython import time\n"
                   "break zdroj::SupplyModel::startPoll\ncommands\nsilent\n"
                   "python print('poll %.6f' % time.monotonic(), flush=True)\ncontinue\nend\n"
                   "run\n")
    process = subprocess.Popen(["gdb", "-q", "-batch", "-x", script, "--args", ctl, "--demo",
                                "serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               bufsize=1)
    polls, ports = [], {}

    def read():
        for line in process.stdout:
            if line.startswith("poll "):
                polls.append(float(line.split()[1]))
            for key, marker in (("http", "stránka naslouchá na http://127.0.0.1:"),
                                ("scpi", "SCPI naslouchá na 127.0.0.1:")):
                if marker in line:
                    ports[key] = int(line.split(marker)[1].split("/")[0])
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        deadline = time.monotonic() + 30
        while len(ports) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1)
        begin = time.monotonic()
        load(ports["http"], ports["scpi"], LOAD_SECONDS)
        end = time.monotonic()
    finally:
        process.terminate()
        process.wait(10)
        shutil.rmtree(folder)
    inside = [t for t in polls if begin <= t <= end]
    gaps = [(b - a) * 1000 for a, b in zip(inside, inside[1:])]
    if gaps:
        describe("gaps between polls under gdb", gaps)


def weight():
    print("(c) the page's weight as a browser asks for it (Accept-Encoding: gzip, deflate, br), "
          "zdroj-ctl --demo serve:")
    program = Program([ctl, "--demo", "serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"])
    try:
        http = program.http_port()
        time.sleep(1.5)
        total = 0
        for path in ("/", "/page.js", "/page.css", "/dygraph.min.js", "/dygraph.min.css"):
            request = urllib.request.Request(f"http://127.0.0.1:{http}{path}",
                                             headers={"Accept-Encoding": "gzip, deflate, br"})
            with urllib.request.urlopen(request, timeout=10) as response:
                body = response.read()
                encoding = response.headers.get("Content-Encoding") or "as it is"
            total += len(body)
            print(f"  {path}: {len(body)} bytes ({encoding})")
        print(f"  in all: {total} bytes, {total / 1024:.1f} kB (the first history comes on top "
              "over the event stream: (d) gives its size with a full ring)")
    finally:
        program.stop()


def full_history():
    print(f"(d) a pushed change's age on a page with a full day's history, {PUSH_SECONDS:.0f} s "
          "of pushes, tests/web/full_history_server:")
    program = Program([server])
    page = browser()
    try:
        stream = EventStream("127.0.0.1", program.http_port())
        history = stream.history()
        stream.close()
        size = len(json.dumps(history, separators=(",", ":")))
        print(f"  the first history: {len(history)} points, {size} bytes of JSON "
              f"({size / 1024:.0f} kB)")
        page.get(f"http://127.0.0.1:{program.http_port()}/")
        time.sleep(2)
        held = len(page.execute_script("return window.zdrojPage.points()"))
        changes = follow_changes(page, PUSH_SECONDS)
        ages = [handled - change[0] for change, handled in changes]
        first, last = changes[0][1], changes[-1][1]
        describe("the age when shown, all", ages)
        describe("in the first second",
                 [age for (_, at), age in zip(changes, ages) if at - first < 1000])
        describe("in the last second",
                 [age for (_, at), age in zip(changes, ages) if last - at < 1000])
        print(f"  the plot held {held} points after its first history, "
              f"{len(page.execute_script('return window.zdrojPage.points()'))} at the end")
    finally:
        page.quit()
        program.stop()


def unsent_bound():
    if os.environ.get("ZDROJ_IN_NAMESPACE") != "1":
        env = dict(os.environ, ZDROJ_IN_NAMESPACE="1")
        subprocess.run(["unshare", "--net", sys.executable, __file__, build, "e"], env=env,
                       check=False)
        return
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    with open("/proc/sys/net/ipv4/tcp_wmem", "w") as wmem:
        wmem.write("4096 16384 65536\n")
    print("(e) the unsent bound: a page that stops reading beside one that reads, "
          "full_history_server, send buffers of 64 kB at most:")
    program = Program([server])
    try:
        http = program.http_port()

        def pages():
            with urllib.request.urlopen(f"http://127.0.0.1:{http}/metrics", timeout=10) as answer:
                for line in answer.read().decode().splitlines():
                    if line.startswith("zdroj_http_pages "):
                        return int(float(line.split()[1]))
            return None
        stalled = EventStream("127.0.0.1", http, receive_buffer=4096)
        reading = EventStream("127.0.0.1", http)
        reading.history()
        before_kb = rss_kb(program.process.pid)
        begin = time.monotonic()
        got = 0
        deadline = begin + 900
        while pages() == 2 and time.monotonic() < deadline:
            message = reading.message(1)
            if message is not None:
                got += len(json.dumps(message, separators=(",", ":"))) + len("data: \n\n")
        dropped = pages() == 1
        print(f"  the stalled page {'dropped' if dropped else 'NOT dropped'} after "
              f"{time.monotonic() - begin:.0f} s, once {got} bytes of events had gone to the "
              f"reading page ({got / 1024:.0f} kB; ids left out); the server's memory "
              f"{before_kb} kB before, {rss_kb(program.process.pid)} kB after (peak "
              f"{rss_kb(program.process.pid, 'VmHWM:')} kB)")
        stalled.close()
        reading.close()
    finally:
        program.stop()


if __name__ == "__main__":
    parts = sys.argv[2] if len(sys.argv) > 2 else "abcde"
    if "c" in parts:
        weight()
    if "a" in parts:
        cts_to_red()
    if "b" in parts:
        pages_and_clients()
    if "d" in parts:
        full_history()
    if "e" in parts:
        unsent_bound()
