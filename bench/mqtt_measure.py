#!/usr/bin/python3
"""bench/mqtt_measure.py [BUILD]: the MQTT front-end and its broker connection measured against
Debian's mosquitto on a free loopback port.

(a) CTS to the broker's state message: zdroj-ctl serve --mqtt on the emulated FT232R, the chip's
    CTS set and the time until mosquitto_sub prints a state with the fuse tripped (read as the
    line arrives), ROUNDS rounds; median and max.
(b) The poll's gaps with the broker stopped: zdroj-ctl --demo serve --mqtt under gdb with a
    breakpoint on the model's poll (as bench/web_measure.py times it), 10 s with the broker
    running, STALL s with it stopped (SIGSTOP), 10 s after SIGCONT, 15 s from its kill -9 and a
    new broker on the same port.
(c) The fleet: 20 zdroj-ctl --demo serve --mqtt on one broker beside 20 without --mqtt: each
    instance's resident memory and CPU over 30 s once they have settled.
(d) The broker connection alone (bench/mqtt_connection_bench): what publish() costs the loop
    with the broker running and stopped, a 100 ms timer's gaps meanwhile, and stop() with the
    broker stopped.

Not part of the tests. Needs what tests/mqtt needs, umockdev for (a) and gdb for (b)."""
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "web"))
sys.path.insert(0, os.path.join(root, "tests", "mqtt"))
from broker_support import Broker  # noqa: E402
from web_support import EmulatedSupplyProgram, Program  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
ctl = os.path.join(build, "zdroj-ctl")
tool = os.path.join(build, "tests", "usb", "emulated_supply")
connection_bench = os.path.join(build, "bench", "mqtt_connection_bench")
ROUNDS = int(os.environ.get("ZDROJ_BENCH_ROUNDS", "50"))
STALL = int(os.environ.get("ZDROJ_BENCH_STALL", "30"))
FLEET = 20
FLEET_SECONDS = 30


def preload():
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("ZDROJ_UMOCKDEV_PRELOAD"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("no umockdev preload in the build's cache")


def describe(what, values, unit="ms"):
    if not values:
        print(f"  {what}: none")
        return
    print(f"  {what}: median {statistics.median(values):.1f} {unit}, min {min(values):.1f}, "
          f"max {max(values):.1f} ({len(values)})")


class TimedSubscriber:
    """mosquitto_sub on `topic`: each payload with the monotonic time its line was read."""

    def __init__(self, broker, topic):
        self.process = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p",
                                         str(broker.port), "-t", topic],
                                        stdout=subprocess.PIPE, bufsize=0)
        self.lock = threading.Lock()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.seen.append((time.monotonic(), line.decode().strip()))

    def after(self, moment):
        with self.lock:
            return [(at, payload) for at, payload in self.seen if at >= moment]

    def stop(self):
        self.process.kill()
        self.process.wait()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.002)
    return None


def cts_to_state():
    print(f"(a) CTS to the broker's state message, {ROUNDS} rounds, emulated FT232R:")
    broker = Broker()
    os.environ["ZDROJ_UMOCKDEV_PRELOAD"] = preload()
    program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                     "127.0.0.1:0", "--mqtt", broker.url(), "--mqtt-topic",
                                     "bench/ps"])
    states = TimedSubscriber(broker, "bench/ps/state")
    try:
        def fuse(tripped):
            return lambda: next((at for at, payload in states.after(begin)
                                 if json.loads(payload)["fuseTripped"] is tripped), None)
        begin = time.monotonic()
        if not wait_for(fuse(False), 20):
            raise SystemExit("no state from the program")
        delays = []
        for _ in range(ROUNDS):
            # Anywhere in the poll's period, not locked to it.
            time.sleep(0.25 + random.uniform(0, 0.1))
            begin = time.monotonic()
            program.ask("fuse tripped")
            seen = wait_for(fuse(True), 5)
            if seen:
                delays.append((seen - begin) * 1000)
            begin = time.monotonic()
            program.ask("fuse holds")
            wait_for(fuse(False), 5)
        describe("CTS set to the state at mosquitto_sub (the poll is 100 ms)", delays)
    finally:
        states.stop()
        program.end()
        broker.stop()


def gaps_with_broker_stopped():
    print(f"(b) the poll's gaps under gdb, zdroj-ctl --demo serve --mqtt, the broker stopped for "
          f"{STALL} s:")
    if not shutil.which("gdb"):
        print("  not timed: gdb is missing (Debian: gdb)")
        return
    broker = Broker()
    folder = tempfile.mkdtemp()
    script = os.path.join(folder, "polls.gdb")
    with open(script, "w") as file:
        file.write("set pagination off\nset confirm off\npython import time\n"
                   "break zdroj::SupplyModel::startPoll\ncommands\nsilent\n"
                   "python print('poll %.6f' % time.monotonic(), flush=True)\ncontinue\nend\n"
                   "run\n")
    process = subprocess.Popen(["gdb", "-q", "-batch", "-x", script, "--args", ctl, "--demo",
                                "serve", "--listen", "127.0.0.1:0", "--mqtt", broker.url(),
                                "--mqtt-topic", "bench/ps"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               bufsize=1)
    polls, told = [], []

    def read():
        for line in process.stdout:
            if line.startswith("poll "):
                polls.append(float(line.split()[1]))
            elif "MQTT:" in line:
                told.append((time.monotonic(), line.strip()))
    threading.Thread(target=read, daemon=True).start()
    try:
        if not wait_for(lambda: any("navázáno" in line for _, line in told), 30):
            raise SystemExit("the program did not reach the broker")
        time.sleep(1)
        phases = [("broker running, 10 s", 10)]
        marks = [time.monotonic()]
        time.sleep(10)
        marks.append(time.monotonic())
        broker.process.send_signal(signal.SIGSTOP)
        time.sleep(STALL)
        marks.append(time.monotonic())
        broker.process.send_signal(signal.SIGCONT)
        time.sleep(10)
        marks.append(time.monotonic())
        # A broker that dies and comes back on its port: the program reconnects and publishes
        # everything again meanwhile.
        broker.process.kill()
        broker.process.wait()
        broker.process = subprocess.Popen(
            ["mosquitto", "-c", os.path.join(broker.work, "mosquitto.conf")], stdout=broker.log,
            stderr=subprocess.STDOUT)
        time.sleep(15)
        marks.append(time.monotonic())
        phases += [(f"broker stopped, {STALL} s", STALL), ("after SIGCONT, 10 s", 10),
                   ("broker killed and started again, 15 s", 15)]
        for (label, _), begin, end in zip(phases, marks, marks[1:]):
            inside = [t for t in polls if begin <= t <= end]
            gaps = [(b - a) * 1000 for a, b in zip(inside, inside[1:])]
            late = sum(1 for gap in gaps if gap > 105)
            describe(f"{label}, gaps over 105 ms: {late}", gaps)
        for at, line in told:
            print(f"  at {at - marks[0]:+.1f} s: {line}")
    finally:
        process.terminate()
        process.wait(10)
        shutil.rmtree(folder)
        broker.stop()


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def fleet(mqtt):
    broker = Broker() if mqtt else None
    programs = []
    try:
        for n in range(FLEET):
            extra = ["--mqtt", broker.url(), "--mqtt-topic", f"bench/ps{n}"] if mqtt else []
            programs.append(Program([ctl, "--demo", "serve", "--listen", "127.0.0.1:0", *extra]))
        time.sleep(10)
        if mqtt and not all(any("navázáno" in line for line in p.stderr()) for p in programs):
            raise SystemExit("not every program reached the broker")
        before = [cpu_ms(p.process.pid) for p in programs]
        time.sleep(FLEET_SECONDS)
        cpu = [(cpu_ms(p.process.pid) - b) for p, b in zip(programs, before)]
        rss = [p.rss_kb() for p in programs]
        label = "with --mqtt" if mqtt else "without --mqtt"
        describe(f"{label}: memory (VmRSS) per instance", rss, "kB")
        describe(f"{label}: CPU per instance over {FLEET_SECONDS} s", cpu, "ms")
        # The kernel counts CPU in 10 ms ticks: the fleet's sum is the finer figure.
        print(f"  {label}: CPU of all {FLEET} together {sum(cpu):.0f} ms, per instance "
              f"{sum(cpu) / FLEET / FLEET_SECONDS / 10:.3f} % of a core")
        return statistics.median(rss), sum(cpu) / FLEET
    finally:
        for p in programs:
            p.stop()
        if broker:
            broker.stop()


def the_fleet():
    print(f"(c) {FLEET} zdroj-ctl --demo serve, {FLEET_SECONDS} s after 10 s to settle:")
    plain_rss, plain_cpu = fleet(False)
    mqtt_rss, mqtt_cpu = fleet(True)
    print(f"  --mqtt costs each instance {mqtt_rss - plain_rss:+.0f} kB and "
          f"{(mqtt_cpu - plain_cpu) / FLEET_SECONDS:+.2f} ms of CPU a second (memory: medians; "
          f"CPU: means)")


def connection_alone():
    print(f"(d) the broker connection alone, mqtt_connection_bench, the broker stopped {STALL} s:")
    broker = Broker()
    try:
        result = subprocess.run([connection_bench, str(broker.port), str(broker.process.pid),
                                 str(STALL)], capture_output=True, text=True, timeout=STALL + 90)
        print(result.stdout, end="")
        if result.returncode != 0:
            print(f"  failed: {result.stderr.strip()}")
    finally:
        broker.process.send_signal(signal.SIGCONT)
        broker.stop()


parts = {"a": cts_to_state, "b": gaps_with_broker_stopped, "c": the_fleet, "d": connection_alone}
for part in os.environ.get("ZDROJ_BENCH_PARTS", "abcd"):
    parts[part]()
