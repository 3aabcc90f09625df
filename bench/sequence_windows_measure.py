#!/usr/bin/python3
"""sequence_windows_measure.py PORT STANDIN_LOG PID WINEPREFIX STEPS DWELL_MS IDLE_S: run by
bench/sequence_windows_measure.sh. The idle service's CPU over IDLE_S seconds, then a list of
STEPS steps of DWELL_MS over SCPI, its record of starts read every 100 ms as zdroj-ctl --connect
run reads it, and the figures from that record and from the stand-in's log."""
import os
import socket
import statistics
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wineserver(prefix):
    """The wineserver of this prefix alone (others may run beside it): the one whose working
    folder is the prefix's server folder, which wineserver changes to."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if not comm.read().strip().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"WINEPREFIX={prefix}".encode() in environ.read().split(b"\0"):
                    return int(pid)
            print(f"  (a wineserver {pid} in {os.readlink(f'/proc/{pid}/cwd')})", file=sys.stderr)
        except OSError:
            continue
    return None


class Scpi:
    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.pending = b""

    def send(self, line):
        self.connection.sendall(line.encode() + b"\n")

    def ask(self, line):
        self.send(line)
        while b"\n" not in self.pending:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise RuntimeError("the service closed the connection")
            self.pending += chunk
        answer, self.pending = self.pending.split(b"\n", 1)
        return answer.decode()


def stats(values):
    if not values:
        return "none"
    return (f"{min(values):9.3f} / {statistics.median(values):9.3f} / {max(values):9.3f}"
            f"  ({len(values)})")


def main():
    port, log, pid, prefix = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    steps, dwell_ms, idle_s = int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
    server = wineserver(prefix)
    scpi = Scpi(port)
    scpi.ask("*IDN?")  # the supply open and polled

    def cpu():
        return cpu_seconds(pid), cpu_seconds(server) if server else 0.0

    idle_start, idle_at = cpu(), time.monotonic()
    time.sleep(idle_s)
    idle_end, idle_took = cpu(), time.monotonic() - idle_at

    # Each step another setting than the one before: 0.1 V to 24.0 V, then again.
    volts = [f"{(i % 240 + 1) / 10:.1f}" for i in range(steps)]
    for at in range(0, steps, 500):
        header = "LIST:VOLT " if at == 0 else "LIST:VOLT:APP "
        scpi.send(header + ",".join(volts[at:at + 500]))
    scpi.send(f"LIST:CURR 1;DWEL {dwell_ms / 1000:.3f};COUN 1;END OFF;TRIP STOP")
    before = int(scpi.ask("SYST:ERR?;:LIST:STEP:STAR?").rsplit(";", 1)[1].split(",")[0])
    list_start, list_at = cpu(), time.monotonic()
    error = scpi.ask("INIT;:SYST:ERR?")
    if not error.startswith("0,"):
        sys.exit(f"INIT refused: {error}")
    starts, missed, read = [], 0, before
    while True:
        polled = time.monotonic()
        state, record = scpi.ask(f":LIST:END:REAS?;:LIST:STEP:STAR? {read}").split(";")
        fields = record.split(",")
        read, missed = int(fields[0]), missed + int(fields[1])
        for i in range(2, len(fields), 5):
            starts.append((int(fields[i + 1]), int(fields[i + 2]), float(fields[i + 3]),
                           float(fields[i + 4])))
        if state != "RUN":
            break
        time.sleep(max(0.0, 0.1 - (time.monotonic() - polled)))
    list_end, list_took = cpu(), time.monotonic() - list_at

    # The stand-in's log: the steps' bytes are the writes after the list began, two a setting.
    written, polls = [], []
    first_plan_wall = starts[0][2] if starts else 0
    with open(log) as lines:
        for line in lines:
            words = line.split()
            if len(words) < 2:
                continue
            at = float(words[0])
            if words[1] == "FT_Write":
                arrow = words.index("->")
                written.extend((at, byte) for byte in words[2:arrow])
            elif words[1] == "FT_GetModemStatus":
                polls.append(at)
    # The settings before the list: the start-up bytes (f1 00) only, as nothing else set it.
    setting_bytes = written[2:]
    firsts = [setting_bytes[2 * i][0] for i in range(min(steps, len(setting_bytes) // 2))]
    model_late = [late * 1000 for _, _, _, late in starts]
    planned = [plan * 1000 for _, _, plan, _ in starts]
    wire_late = []
    if firsts and len(planned) == len(firsts):
        # The stand-in's clock is not the epoch: the offset between the two is taken as the
        # median step's, from the start the program told to its first FT_Write, so that each
        # step's figure is its told lateness and what its first byte took beyond the usual.
        offset = statistics.median(f - p - late
                                   for f, p, late in zip(firsts, planned, model_late))
        wire_late = [f - offset - p for f, p in zip(firsts, planned)]
    during = [t for t in polls if firsts and firsts[0] <= t <= firsts[-1] + dwell_ms]
    gaps = [b - a for a, b in zip(during, during[1:])]

    print(f"{steps} steps of {dwell_ms} ms on the D2XX stand-in under wine [ms]: "
          "minimum / median / maximum (count)")
    print(f"  lateness, as the program tells it (LIST:STEP:STAR?)  {stats(model_late)}")
    print(f"  lateness, at the stand-in's FT_Write (see above)   {stats(wire_late)}")
    if firsts and len(firsts) == steps:
        drift = (firsts[-1] - firsts[0]) - (planned[-1] - planned[0])
        print(f"  the last step's first byte against its plan, from the first's  {drift:.3f}")
        print(f"  the last step's first byte against its plan, from the median's "
              f"{wire_late[-1] - statistics.median(wire_late):.3f}")
        print(f"  the first step at its FT_Write (see above)        {wire_late[0]:.3f}")
    print(f"  starts missed by the record                       {missed}")
    print(f"  gaps between FT_GetModemStatus calls              {stats(gaps)}")
    print(f"  gaps over 105 ms                                  {sum(g > 105 for g in gaps)}")
    for name, index in (("zdroj-ctl.exe", 0), ("wineserver", 1)):
        idle_rate = (idle_end[index] - idle_start[index]) / idle_took
        list_rate = (list_end[index] - list_start[index]) / list_took
        print(f"  CPU seconds per second, {name:14s}          {idle_rate:.4f} idle, "
              f"{list_rate:.4f} running")
    with open(f"/proc/{pid}/comm") as comm:
        program = comm.read().strip()
    print(f"  (settings in the stand-in's log: {len(setting_bytes) // 2}, the steps' and the "
          f"end state's; starts read: {len(starts)}; the program's process: {program}; "
          f"wineserver found: {server is not None})")


main()
