#!/usr/bin/python3
"""scpi_measure.py [BUILD]: zdroj-ctl --demo serve measured from its clients (bench/README.md).

(a) VOLT? round trips through PyVISA (pyvisa-py), 2,000 each, against zdroj-ctl --demo serve
    and against a minimal SCPI answerer (a socket server in a process of its own that answers
    every line with 12.3), in alternating blocks of 10 with the same client code;
(b) a setting, VOLT x;CURR y then *OPC?, from the write to the answer, against the window's Set
    (its two 100 ms waits);
(c) four clients (processes of their own, one query in flight each) sending VOLT? as fast as
    they can for 10 s, while the poll's calls are timed inside zdroj-ctl by a gdb breakpoint on
    SupplyModel::startPoll: the gaps between polls, idle and under the load, and each client's
    longest round trip (the longest the event loop kept a client waiting);
(d) SIGTERM while one client has a flood of 60 settings in line (sent in one write), at a random
    phase of the setting on the wire: from the signal to serve's end, over 21 runs
    (ZDROJ_SCPI_SIGNAL_RUNS), and how much of it the setting on the wire still had to go.
(e) a flood: one client writes 60 settings at once (VOLT 1;CURR 1 and VOLT 2;CURR 1 in turn,
    then *OPC?): meanwhile a polite client's VOLT? round trips, the poll's gaps (gdb, as in (c)),
    and in a run of its own the time from SIGTERM, sent one second into the flood, to the end.
(f) the system calls of 1,000 VOLT? queries, one at a time from one client, counted by strace
    attached to zdroj-ctl --demo serve and to the minimal answerer, less what the same process
    makes idle over the same time.

Not part of the tests. Needs python3-pyvisa, python3-pyvisa-py, gdb (for (c)) and strace (for
(f))."""
import multiprocessing
import os
import random
import re
import signal
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import pyvisa

QUERIES = int(os.environ.get("ZDROJ_SCPI_QUERIES", "2000"))
BLOCK = 10  # queries to one target before the other
WARM_UP = 100
SETTINGS = int(os.environ.get("ZDROJ_SCPI_SETTINGS", "20"))
LOAD_SECONDS = 10.0
IDLE_SECONDS = 3.0
CLIENTS = 4
FLOOD = int(os.environ.get("ZDROJ_SCPI_FLOOD", "60"))
SET_WAITS_MS = 200.0  # the window's Set: a 100 ms wait after each of its two bytes


def answerer():
    """The minimal SCPI answerer: 12.3 for every line, on a free loopback port."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)

    def serve(connection):
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pending = b""
        while True:
            data = connection.recv(4096)
            if not data:
                return
            pending += data
            lines = pending.count(b"\n")
            pending = pending[pending.rfind(b"\n") + 1:]
            if lines:
                connection.sendall(b"12.3\n" * lines)

    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


def start_serve(ctl, gdb_script=None):
    """zdroj-ctl --demo serve on a free port, under gdb if a script is given; (process, port)."""
    command = [ctl, "--demo", "serve", "--listen", "127.0.0.1:0"]
    if gdb_script:
        command = ["gdb", "-q", "-batch", "-x", gdb_script, "--args"] + command
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, bufsize=1)
    lines = []
    for line in process.stdout:
        lines.append(line)
        found = re.search(r"SCPI naslouchá na 127\.0\.0\.1:(\d+)", line)
        if found:
            return process, int(found.group(1)), lines
    raise SystemExit("zdroj-ctl serve did not listen:\n" + "".join(lines))


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def end_on_sigterm(process, bound=30.0):
    """SIGTERM to `process`: the milliseconds to its end, and its exit code. Popen.wait with a
    time-out polls, sleeping up to 50 ms between looks (seen as steps of 50 ms in the times);
    without one it blocks in waitpid, bounded here by a kill."""
    killer = threading.Timer(bound, process.kill)
    killer.start()
    start = time.monotonic()
    process.terminate()
    code = process.wait()
    took = (time.monotonic() - start) * 1000
    killer.cancel()
    return took, code


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def open_socket(manager, port):
    return manager.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                                 write_termination="\n", timeout=5000)


def round_trips(ctl, parts):
    serve, serve_port, _ = start_serve(ctl)
    other = subprocess.Popen([sys.executable, __file__, "--answerer"], stdout=subprocess.PIPE,
                             text=True)
    other_port = int(other.stdout.readline())
    try:
        manager = pyvisa.ResourceManager("@py")
        supply = open_socket(manager, serve_port)
        # The same answer from both: the demo's readouts once it has a setting.
        assert supply.query("VOLT 12.3;CURR 1.5;*OPC?") == "1"
        if "a" in parts:
            targets = {"zdroj-ctl --demo serve": supply,
                       "minimal answerer": open_socket(manager, other_port)}
            compare_round_trips(targets)
            targets["minimal answerer"].close()
        if "b" in parts:
            time_settings(supply)
        supply.close()
    finally:
        stop(serve)
        other.kill()
        other.wait()


def compare_round_trips(targets):
    times = {name: [] for name in targets}
    for resource in targets.values():  # warm-up, not counted
        for _ in range(WARM_UP):
            resource.query("VOLT?")
    answers = {}
    for _ in range(QUERIES // BLOCK):
        for name, resource in targets.items():
            for _ in range(BLOCK):
                start = time.perf_counter()
                answers[name] = resource.query("VOLT?")
                times[name].append((time.perf_counter() - start) * 1000)
    print(f"(a) VOLT? round trip through PyVISA, {QUERIES} each, alternating blocks of "
          f"{BLOCK} [ms]:")
    for name, values in times.items():
        print(f"  {name:24s} median {statistics.median(values):.3f}  p99 "
              f"{percentile(values, 0.99):.3f}  min {min(values):.3f}  max {max(values):.3f}"
              f"  (answer {answers[name]!r})")
    ours, theirs = times.values()
    print(f"  ratio serve / answerer: median "
          f"{statistics.median(ours) / statistics.median(theirs):.2f}, p99 "
          f"{percentile(ours, 0.99) / percentile(theirs, 0.99):.2f}, min "
          f"{min(ours) / min(theirs):.2f}   (aim: <= 1.2)")


def time_settings(supply):
    settings = ["VOLT 12.3;CURR 1.5", "VOLT 5.0;CURR 0.8"]
    spent = []
    for index in range(SETTINGS):
        start = time.perf_counter()
        supply.write(settings[index % 2])
        answer = supply.query("*OPC?")
        spent.append((time.perf_counter() - start) * 1000)
        assert answer == "1", answer
    errors = supply.query("SYST:ERR?")
    median = statistics.median(spent)
    print(f"(b) a setting (VOLT x;CURR y, then *OPC?), {SETTINGS} of them, write to answer "
          f"[ms]: median {median:.1f}  min {min(spent):.1f}  max {max(spent):.1f}")
    print(f"  the window's Set waits {SET_WAITS_MS:.0f} ms: median {median - SET_WAITS_MS:+.1f} ms"
          f", max {max(spent) - SET_WAITS_MS:+.1f} ms   (aim: within 5 ms); SYST:ERR? {errors}")


def hammer(port, seconds, results):
    """One client: VOLT? after VOLT? for `seconds`; its count, its longest round trip, when that
    was (seconds after its first query) and how many took over 10 ms."""
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = connection.makefile("rb")
    count, longest, when, slow = 0, 0.0, 0.0, 0
    begin = time.monotonic()
    end = begin + seconds
    while True:
        start = time.monotonic()
        if start >= end:
            break
        connection.sendall(b"VOLT?\n")
        reader.readline()
        spent = time.monotonic() - start
        if spent > longest:
            longest, when = spent, start - begin
        slow += spent > 0.010
        count += 1
    connection.close()
    results.put((count, longest * 1000, when, slow))


def gaps_between(polls, begin, end):
    inside = [t for t in polls if begin <= t <= end]
    return [(b - a) * 1000 for a, b in zip(inside, inside[1:])]


def describe(label, gaps):
    late = sum(1 for gap in gaps if gap > 110)
    print(f"  {label:20s} {len(gaps) + 1} polls, gap median {statistics.median(gaps):.1f}  "
          f"min {min(gaps):.1f}  max {max(gaps):.1f} ms, {late} gaps over 110 ms")


def run_load(port):
    """CLIENTS clients for LOAD_SECONDS; their (count, longest round trip) and the time span."""
    results = multiprocessing.Queue()
    clients = [multiprocessing.Process(target=hammer, args=(port, LOAD_SECONDS, results))
               for _ in range(CLIENTS)]
    begin = time.monotonic()
    for client in clients:
        client.start()
    outcomes = [results.get(timeout=LOAD_SECONDS + 30) for _ in clients]
    for client in clients:
        client.join()
    return outcomes, begin, time.monotonic()


def describe_clients(label, outcomes):
    total = sum(outcome[0] for outcome in outcomes)
    print(f"  {label}: {total} answers ({total / LOAD_SECONDS:.0f}/s); each client's longest "
          "round trip [ms] (at [s]): " + ", ".join(f"{longest:.1f} ({when:.1f})"
                                                  for _, longest, when, _ in outcomes)
          + "; round trips over 10 ms: " + ", ".join(str(slow) for *_, slow in outcomes))


def poll_function(ctl):
    """The function that starts a poll on the wire: startPoll since the model runs its exchanges
    off the event loop, poll (the timer's slot, which polled at once) before."""
    symbols = subprocess.run(["nm", "-C", ctl], capture_output=True, text=True).stdout
    for name in ("zdroj::SupplyModel::startPoll()", "zdroj::SupplyModel::poll()"):
        if name in symbols:
            return name[:-2]
    raise SystemExit("no poll function in " + ctl)


def start_timed_serve(ctl, folder):
    """serve under gdb, each poll's start timed; (process, port, the poll times as they come,
    the thread that reads them)."""
    script = os.path.join(folder, "polls.gdb")
    with open(script, "w") as file:
        file.write("set pagination off\nset confirm off\npython import time\n"
                   f"break {poll_function(ctl)}\ncommands\nsilent\n"
                   "python print('poll %.6f' % time.monotonic(), flush=True)\ncontinue\nend\n"
                   "run\n")
    serve, port, _ = start_serve(ctl, script)
    polls = []
    reading = threading.Thread(
        target=lambda: polls.extend(float(line.split()[1]) for line in serve.stdout
                                    if line.startswith("poll ")), daemon=True)
    reading.start()
    return serve, port, polls, reading


def flood(port, polite=True):
    """FLOOD settings in one write and *OPC? after them, with a polite client asking VOLT? one
    at a time until the flood's answer: (the flood's seconds, the polite round trips [ms])."""
    lines = "".join(f"VOLT {1 + index % 2};CURR 1\n" for index in range(FLOOD)) + "*OPC?\n"
    flooding = socket.create_connection(("127.0.0.1", port))
    asking = socket.create_connection(("127.0.0.1", port))
    asking.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    answers = asking.makefile("rb")
    asking.sendall(b"VOLT?\n")
    answers.readline()
    done = threading.Event()

    def wait_for_flood():
        flooding.settimeout(FLOOD * 0.5 + 30)
        flooding.makefile("rb").readline()
        done.set()

    waiting = threading.Thread(target=wait_for_flood, daemon=True)
    begin = time.monotonic()
    flooding.sendall(lines.encode())
    waiting.start()
    trips = []
    while polite and not done.is_set():
        start = time.perf_counter()
        asking.sendall(b"VOLT?\n")
        answers.readline()
        trips.append((time.perf_counter() - start) * 1000)
    waiting.join()
    seconds = time.monotonic() - begin
    flooding.close()
    asking.close()
    return begin, seconds, trips


def flood_load(ctl):
    print(f"(e) one client writes {FLOOD} settings at once (then *OPC?):")
    serve, port, _ = start_serve(ctl)
    try:
        time.sleep(1.0)
        _, seconds, trips = flood(port)
    finally:
        stop(serve)
    print(f"  the flood took {seconds:.1f} s; a polite client's VOLT? meanwhile, {len(trips)} "
          f"round trips [ms]: median {statistics.median(trips):.2f}  p99 "
          f"{percentile(trips, 0.99):.2f}  max {max(trips):.2f}   (aim: median < 5, max < 50)")

    serve, port, _ = start_serve(ctl)
    time.sleep(1.0)
    flooding = socket.create_connection(("127.0.0.1", port))
    flooding.sendall("".join(f"VOLT {1 + index % 2};CURR 1\n"
                             for index in range(FLOOD)).encode())
    time.sleep(1.0)
    ended, code = end_on_sigterm(serve, FLOOD * 0.5 + 30)
    flooding.close()
    print(f"  SIGTERM one second into the flood: ended after {ended:.0f} ms with {code}   "
          "(aim: < 300 ms)")

    if not shutil.which("gdb"):
        print("  the poll's gaps not timed: gdb is missing (Debian: gdb)")
        return
    folder = tempfile.mkdtemp()
    serve, port, polls, reading = start_timed_serve(ctl, folder)
    try:
        time.sleep(1.0)
        begin, seconds, _ = flood(port, polite=False)
        time.sleep(0.3)
    finally:
        stop(serve)
        reading.join(timeout=5)
        shutil.rmtree(folder)
    inside = [t for t in polls if begin <= t <= begin + seconds]
    if len(inside) < 3:
        print(f"  polls during the flood ({seconds:.1f} s, under gdb): {len(inside)}   "
              "(aim: gaps 95-105 ms)")
    else:
        describe(f"the flood, {seconds:.1f} s", gaps_between(polls, begin, begin + seconds))


def load(ctl):
    print(f"(c) {CLIENTS} clients sending VOLT? as fast as they can, one in flight each, for "
          f"{LOAD_SECONDS:.0f} s:")
    serve, port, _ = start_serve(ctl)
    try:
        # serve listens before it opens the supply (the start-up exchange and its 100 ms wait):
        # a query that comes first waits for that.
        time.sleep(1.0)
        outcomes, _, _ = run_load(port)
    finally:
        stop(serve)
    describe_clients("zdroj-ctl alone", outcomes)
    if not shutil.which("gdb"):
        print("  the poll's period not timed: gdb is missing (Debian: gdb)")
        return
    folder = tempfile.mkdtemp()
    serve, port, polls, reading = start_timed_serve(ctl, folder)
    try:
        idle_begin = time.monotonic()
        time.sleep(IDLE_SECONDS)
        idle_end = time.monotonic()
        outcomes, load_begin, load_end = run_load(port)
        time.sleep(0.5)
    finally:
        stop(serve)
        reading.join(timeout=5)
        shutil.rmtree(folder)
    describe_clients("under gdb", outcomes)
    print(f"  polls timed inside zdroj-ctl (gdb breakpoint on {poll_function(ctl)}):")
    describe(f"idle {IDLE_SECONDS:.0f} s", gaps_between(polls, idle_begin, idle_end))
    describe(f"under load {LOAD_SECONDS:.0f} s", gaps_between(polls, load_begin, load_end))


SIGNAL_RUNS = int(os.environ.get("ZDROJ_SCPI_SIGNAL_RUNS", "21"))


def signal_during_flood(ctl, runs=SIGNAL_RUNS, settings=60):
    """SIGTERM at a random phase of a setting, with a flood in line: each setting is followed by
    *OPC?, whose answers tell the flooding client when each setting ended, so the time the
    setting on the wire still had to go (its 200 ms of waits less what had passed since the last
    one ended) can be told apart from the rest of the end."""
    print(f"(d) SIGTERM with a flood of {settings} settings in line, {runs} runs, 1 to 1.4 s "
          "into the flood, signal to end [ms]:")
    ended, left, rest, codes, spacing = [], [], [], [], []
    for _ in range(runs):
        process, port, _ = start_serve(ctl)
        time.sleep(0.5)  # the open and the start-up exchange are over
        flood = socket.create_connection(("127.0.0.1", port))
        answers = []

        def read_answers():
            pending = b""
            while True:
                try:
                    data = flood.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    _, pending = pending.split(b"\n", 1)
                    answers.append(time.monotonic())

        reader = threading.Thread(target=read_answers, daemon=True)
        reader.start()
        flood.sendall(b"VOLT 1;CURR 1;*OPC?\n" * settings)
        time.sleep(1.0 + random.uniform(0.0, 0.4))
        signalled = time.monotonic()
        took, code = end_on_sigterm(process)
        codes.append(code)
        flood.close()
        reader.join(timeout=5)
        ended.append(took)
        before = [t for t in answers if t <= signalled]
        since = (signalled - before[-1]) * 1000 if before else 0.0
        spacing.extend((b - a) * 1000 for a, b in zip(before, before[1:]))
        left.append(max(0.0, SET_WAITS_MS - since))
        rest.append(ended[-1] - left[-1])
    print(f"  signal to end      median {statistics.median(ended):.1f}  min {min(ended):.1f}  "
          f"max {max(ended):.1f}   (aim under 300)")
    print(f"  of it, the setting on the wire still to go (200 ms less the time since the last "
          f"*OPC? answer): median {statistics.median(left):.1f}  max {max(left):.1f}")
    print(f"  the rest (the end after the setting): median {statistics.median(rest):.1f}  "
          f"min {min(rest):.1f}  max {max(rest):.1f}")
    print(f"  settings in the flood, from one *OPC? answer to the next: median "
          f"{statistics.median(spacing):.1f}  min {min(spacing):.1f}  max {max(spacing):.1f}")
    print(f"  exit codes: {sorted(set(codes))}")


SYSCALL_QUERIES = int(os.environ.get("ZDROJ_SCPI_SYSCALL_QUERIES", "1000"))


def traced_calls(pid, action):
    """The system calls of process `pid` (all its threads) while `action` runs, counted by
    strace -c: ({name: calls}, seconds)."""
    folder = tempfile.mkdtemp()
    summary = os.path.join(folder, "summary")
    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", summary, "-p", str(pid)],
                              stderr=subprocess.PIPE, text=True)
    # Attached once strace says so for the process; its threads follow at once.
    for line in tracer.stderr:
        if "attached" in line:
            break
    time.sleep(0.3)
    begin = time.monotonic()
    action()
    seconds = time.monotonic() - begin
    tracer.send_signal(signal.SIGINT)
    tracer.communicate(timeout=30)
    calls = {}
    with open(summary) as file:
        for line in file:
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit() and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
    shutil.rmtree(folder)
    return calls, seconds


def connect_warmed(port):
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = connection.makefile("rb")
    for _ in range(WARM_UP):
        connection.sendall(b"VOLT?\n")
        reader.readline()
    return connection, reader


def count_syscalls(name, pid, port):
    connection, reader = connect_warmed(port)

    def ask():
        for _ in range(SYSCALL_QUERIES):
            connection.sendall(b"VOLT?\n")
            reader.readline()

    busy, seconds = traced_calls(pid, ask)
    idle, _ = traced_calls(pid, lambda: time.sleep(seconds))
    connection.close()
    names = sorted(set(busy) | set(idle), key=lambda call: -(busy.get(call, 0) - idle.get(call, 0)))
    per_query = {call: (busy.get(call, 0) - idle.get(call, 0)) / SYSCALL_QUERIES for call in names}
    total = sum(busy.values()) - sum(idle.values())
    print(f"  {name:24s} {total / SYSCALL_QUERIES:.2f} per query ({sum(busy.values())} calls in "
          f"{seconds:.2f} s, {sum(idle.values())} idle): " +
          ", ".join(f"{call} {value:.2f}" for call, value in per_query.items()
                    if abs(value) >= 0.01))
    return total / SYSCALL_QUERIES


def syscalls(ctl):
    if not shutil.which("strace"):
        print("(f) not measured: strace is missing (Debian: strace)")
        return
    print(f"(f) system calls per VOLT?, {SYSCALL_QUERIES} queries one at a time, strace -f -c "
          "attached, less the same time idle:")
    serve, serve_port, _ = start_serve(ctl)
    other = subprocess.Popen([sys.executable, __file__, "--answerer"], stdout=subprocess.PIPE,
                             text=True)
    other_port = int(other.stdout.readline())
    try:
        time.sleep(1.0)  # the start-up exchange is over
        ours = count_syscalls("zdroj-ctl --demo serve", serve.pid, serve_port)
        theirs = count_syscalls("minimal answerer", other.pid, other_port)
    finally:
        stop(serve)
        other.kill()
        other.wait()
    print(f"  serve / answerer: {ours / theirs:.2f}   (aim: serve <= 3 per query)")


def main():
    if sys.argv[1:] == ["--answerer"]:
        answerer()
        return
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    ctl = os.path.join(build, "zdroj-ctl")
    if not os.access(ctl, os.X_OK):
        raise SystemExit(f"missing {ctl}: build the folder first")
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the start")
    parts = os.environ.get("ZDROJ_SCPI_PARTS", "abcdef")
    if "a" in parts or "b" in parts:
        round_trips(ctl, parts)
    if "c" in parts:
        load(ctl)
    if "d" in parts:
        signal_during_flood(ctl)
    if "e" in parts:
        flood_load(ctl)
    if "f" in parts:
        syscalls(ctl)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
