"""ctl_connect_test.py ZDROJ_CTL: zdroj-ctl --connect against the real zdroj-ctl serve on the demo
supply (on a load that trips, so that the fuse shows), each command in each format in the shape
of the local command's lines; against small fake services of the test's own where the service's
answer matters (a setting refused under another's lock, an SCPI error, the supply lost, a service
that closes at once); nothing listening, the service gone mid-watch and bad addresses. Every wait
is bounded."""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scpi"))
from scpi_support import Server, check, eventually, finish, raw, read_line  # noqa: E402
from program_checks import Program, free_port  # noqa: E402

ctl = sys.argv[1]
demo_window = sys.argv[2]
ENV = dict(os.environ, LC_ALL="C.UTF-8")

TIME = {
    "text": r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}",
    "csv": r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)",
    "json": r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)",
}


def run(*arguments, seconds=20):
    """zdroj-ctl's exit code, standard output and standard error lines."""
    try:
        done = subprocess.run([ctl, *arguments], capture_output=True, env=ENV, timeout=seconds)
    except subprocess.TimeoutExpired:
        return None, "", ["<timed out>"]
    return (done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace").splitlines())


def masked(output, form):
    """The output with every line's time replaced, so that two runs' lines compare."""
    return re.sub(TIME[form], "TIME", output)


def scpi(port, line):
    connection = raw(port)
    try:
        connection.sendall(line.encode() + b"\n")
        return read_line(connection)
    finally:
        connection.close()


class FakeService:
    """A service of the test's own on a free loopback port: each line a client sends is answered
    by `answer(line)` (None: no answer, the connection closed)."""

    def __init__(self, answer):
        self.answer = answer
        self.lines = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(5)
                data = b""
                while self.running:
                    try:
                        chunk = connection.recv(4096)
                    except (socket.timeout, ConnectionResetError):
                        break
                    if not chunk:
                        break
                    data += chunk
                    while b"\n" in data:
                        line, data = data.split(b"\n", 1)
                        self.lines.append(line.decode())
                        reply = self.answer(line.decode())
                        if reply is None:
                            break
                        connection.sendall(reply.encode() + b"\n")
                    else:
                        continue
                    break

    def close(self):
        self.running = False
        self.thread.join(3)
        self.listener.close()


# Local and remote alike, the output's shape for each format: the local command on its own demo
# supply and the same command over SCPI to a fresh demo service, both at 0 V and 0 A.
server = Server([ctl, "--demo", "--demo-load", "4,7", "serve", "--listen", "127.0.0.1:0"])
port = server.port()
check("serve told its port", port is not None, str(server.stderr()))
address = f"127.0.0.1:{port}"
for form in ("text", "csv", "json"):
    local = run("--demo", "status", "--format", form)
    remote = run("--connect", address, "status", "--format", form)
    check(f"status --format {form}: exit 0 both", local[0] == 0 and remote[0] == 0,
          f"{local} {remote}")
    check(f"status --format {form}: the local command's lines",
          masked(remote[1], form) == masked(local[1], form) and "TIME" in masked(remote[1], form),
          f"{remote[1]!r} against {local[1]!r}")

# set and off: the local command's line, and the setting made at the service, both values in it.
code, out, err = run("--connect", address, "set", "1,5", "0.5")
check("set: exit 0 and the local line",
      code == 0 and out == "Nastaveno: 1,5 V, proudová pojistka 0,50 A\n", f"{code} {out!r} {err}")
check("set: the service has both values", scpi(port, "APPL?") == "1.5,0.50")
code, out, err = run("--connect", address, "status", "--format", "csv")
check("status after set: the values the supply reports",
      code == 0 and re.fullmatch(TIME["csv"] + r",0,1\.5,0\.50\n", out.splitlines()[1] + "\n"),
      f"{code} {out!r} {err}")
code, out, err = run("--connect", f"localhost:{port}", "off")
check("off: exit 0, 0 V and 0 A at the service",
      code == 0 and out == "Nastaveno: 0,0 V, proudová pojistka 0,00 A\n"
      and scpi(port, "APPL?") == "0.0,0.00", f"{code} {out!r} {err}")

# watch: a line per change in each format; --exit-on-trip ends with 3 once a setting made by
# another client trips the fuse (4,7 ohms draw 0,64 A from 3 V).
for form, line in (("text", r"TIME  pojistka drží  napětí 0,0 V  proudová pojistka 0,00 A"),
                   ("csv", r"TIME,0,0\.0,0\.00"),
                   ("json", r'\{"time":"TIME","fuse_tripped":false,"voltage_v":0\.0,'
                            r'"current_limit_a":0\.00\}')):
    code, out, err = run("--connect", address, "watch", "--count", "1", "--format", form)
    header = "time,fuse_tripped,voltage_v,current_limit_a\n" if form == "csv" else ""
    check(f"watch --count 1 --format {form}", code == 0 and out.startswith(header)
          and re.fullmatch(line, masked(out[len(header):], form).rstrip("\n")),
          f"{code} {out!r} {err}")

watch = Program([ctl, "--connect", address, "watch", "--format", "csv", "--exit-on-trip",
                 "--interval", "50"], stdout=subprocess.PIPE)
time.sleep(0.5)
check("the trip is set by another client", run("--connect", address, "set", "3", "0.5")[0] == 0)
code = watch.wait(10)
lines = watch.process.stdout.read().decode().splitlines()
check(f"watch --exit-on-trip: exit 3 ({code})", code == 3, str(watch.stderr()))
check("watch --exit-on-trip: the trip's line last", lines and re.fullmatch(
    TIME["csv"] + r",1,[0-9.]*,[0-9.]*", lines[-1]), str(lines))
check("watch --exit-on-trip: says so", watch.stderr() == ["zdroj-ctl: Pojistka vypadla."],
      str(watch.stderr()))
run("--connect", address, "off")

# A closing signal, and the reader gone, end watch with 0, as on the bridge, also between polls
# a minute apart.
watch = Program([ctl, "--connect", address, "watch", "--format", "csv", "--interval", "60000"],
                stdout=subprocess.PIPE)
check("watch wrote its header",
      select.select([watch.process.stdout], [], [], 5)[0] and watch.process.stdout.readline())
time.sleep(0.3)
watch.process.send_signal(signal.SIGINT)
code = watch.wait(10)
check(f"watch ended by SIGINT: exit 0 ({code})", code == 0 and watch.stderr() == [],
      str(watch.stderr()))
try:
    piped = subprocess.run(f"timeout 10 '{ctl}' --connect {address} watch --interval 60000 | "
                           "head -n 1; echo \"${PIPESTATUS[0]}\"", shell=True,
                           executable="/bin/bash", capture_output=True, env=ENV, timeout=20)
    piped = piped.stdout.decode().splitlines()
except subprocess.TimeoutExpired:
    piped = ["<timed out>"]
check("watch | head -n 1: exit 0", piped[-1:] == ["0"], str(piped))

# The service going away mid-watch: one line, exit 1.
watch = Program([ctl, "--connect", address, "watch"], stdout=subprocess.PIPE)
check("watch wrote its first line",
      select.select([watch.process.stdout], [], [], 5)[0] and watch.process.stdout.readline())
check(f"serve ends with 0 ({server.stop()})", server.no_sanitizer_report())
code = watch.wait(10)
check(f"the service gone mid-watch: exit 1 ({code})", code == 1)
check("the service gone mid-watch: one line saying so",
      watch.stderr() == [f"zdroj-ctl: Služba SCPI na {address} ukončila spojení."],
      str(watch.stderr()))

# A window's --listen (the demo window, on no screen) and an IPv6 service are served alike.
for program, listen in (([demo_window, "-platform", "offscreen"], "127.0.0.1:0"),
                        ([ctl, "--demo", "serve"], "[::1]:0")):
    other = Server([*program, "--listen", listen])
    other_port = other.told(re.compile(r"SCPI naslouchá na (\S+):(\d+)$"), 2, 20)
    where = listen.rsplit(":", 1)[0] + f":{other_port}"
    code, out, err = run("--connect", where, "set", "5", "1")
    check(f"{program[0]} on {where}: set", code == 0 and out.startswith("Nastaveno: 5,0 V"),
          f"{code} {out!r} {err}")
    code, out, err = run("--connect", where, "status", "--format", "csv")
    check(f"{program[0]} on {where}: status reads the setting", code == 0
          and re.fullmatch(TIME["csv"] + r",0,5\.0,1\.00", out.splitlines()[-1]),
          f"{code} {out!r} {err}")
    check(f"{program[0]} ends with 0 ({other.stop()})", other.no_sanitizer_report())

# The service's watchdog tripped (armed for a second, nobody heard from): set is refused with
# the service's reason, exit 1, until a client clears it.
guarded = Server([ctl, "--demo", "serve", "--watchdog", "1", "--listen", "127.0.0.1:0"])
guarded_port = guarded.port()
check("the watchdog trips", guarded_port and eventually(
    lambda: any("hlídací časovač" in line for line in guarded.stderr()), 5),
    str(guarded.stderr()))
code, out, err = run("--connect", f"127.0.0.1:{guarded_port}", "set", "5", "1")
check("set under a tripped watchdog: exit 1, the reason in one line",
      code == 1 and out == "" and len(err) == 1
      and err[0].endswith('nepřijala: -203,"Command protected; watchdog tripped, OUTP:PROT:CLE"'),
      f"{code} {out!r} {err}")
scpi(guarded_port, "OUTP:PROT:CLE;*OPC?")
code, out, err = run("--connect", f"127.0.0.1:{guarded_port}", "set", "5", "1")
check("set once the watchdog is cleared: exit 0", code == 0, f"{code} {out!r} {err}")
check(f"serve --watchdog ends with 0 ({guarded.stop()})", guarded.no_sanitizer_report())

# Nothing listening: one Czech line and exit 1, for every command.
nobody = f"127.0.0.1:{free_port()}"
for command in (["status"], ["set", "1", "1"], ["off"], ["watch"]):
    code, out, err = run("--connect", nobody, *command)
    check(f"nothing listening, {command[0]}: exit 1, one line, no output",
          code == 1 and out == "" and len(err) == 1 and "nic nenaslouchá" in err[0],
          f"{code} {out!r} {err}")

# The service's answers that matter to a setting and a reading, from fake services.
OWNER = "SCPI 127.0.0.1:40222"


def answering(refusal, condition="0"):
    def answer(line):
        if line.startswith("APPL "):
            return "1;" + refusal
        if line.startswith("STAT:QUES:COND?"):
            return condition + ";12.3;1.50"
        return "0"
    return answer


cases = [
    ("another's lock", answering(f'-203,"Command protected; held by {OWNER}"'), 6,
     f"zdroj-ctl: Zdroj zamkl jiný klient ({OWNER}); nastavení odmítnuto, nic se nezměnilo."),
    ("the watchdog tripped",
     answering('-203,"Command protected; watchdog tripped, OUTP:PROT:CLE"'), 1,
     'nastavení nepřijala: -203,"Command protected; watchdog tripped, OUTP:PROT:CLE"'),
    ("no echo", answering('-240,"Hardware error"'), 1, 'nepřijala: -240,"Hardware error"'),
]
LOST = ["zdroj-ctl: PC není spojené se zdrojem!!!",
        "zdroj-ctl: Služba SCPI na 127.0.0.1:{port} hlásí, že zdroj je odpojený."]
for name, answer, wanted, says in cases:
    fake = FakeService(answer)
    code, out, err = run("--connect", f"127.0.0.1:{fake.port}", "set", "12.3", "1.5")
    check(f"set, {name}: exit {wanted}, one line, no output",
          code == wanted and out == "" and len(err) == 1 and says in err[0],
          f"{code} {out!r} {err}")
    check(f"set, {name}: one line sent, both values in it",
          fake.lines == ["APPL 12.3,1.50;*OPC?;SYST:ERR?"], str(fake.lines))
    fake.close()

fake = FakeService(answering('-240,"Hardware error; supply lost"'))
code, out, err = run("--connect", f"127.0.0.1:{fake.port}", "set", "12.3", "1.5")
check("set, the service's supply lost: exit 1, the lines of a lost supply",
      code == 1 and out == "" and err == [line.format(port=fake.port) for line in LOST],
      f"{code} {out!r} {err}")
fake.close()

fake = FakeService(answering('0,"No error"', condition="514"))
for command in (["status"], ["watch"]):
    code, out, err = run("--connect", f"127.0.0.1:{fake.port}", *command)
    check(f"{command[0]}, the service's supply lost: exit 1, its lines",
          code == 1 and out == "" and err == [line.format(port=fake.port) for line in LOST],
          f"{code} {out!r} {err}")
fake.close()

fake = FakeService(answering('0,"No error"', condition="2"))
code, out, err = run("--connect", f"127.0.0.1:{fake.port}", "status", "--format", "json")
check("status, the fuse tripped at the service", code == 0 and re.fullmatch(
    r'\{"time":"[^"]+","fuse_tripped":true,"voltage_v":12\.3,"current_limit_a":1\.50\}\n', out),
    f"{code} {out!r} {err}")
fake.close()

# A full service writes its refusal and closes: not taken for a state.
fake = FakeService(lambda line: None)
code, out, err = run("--connect", f"127.0.0.1:{fake.port}", "status")
check("a service that closes at once: exit 1, one line",
      code == 1 and out == "" and len(err) == 1 and "ukončila spojení" in err[0],
      f"{code} {out!r} {err}")
fake.close()

# A bad address, or --connect where it cannot go: exit 2 before anything is reached.
for arguments in (["--connect", "127.0.0.1:0", "status"], ["--connect", "::1", "status"],
                  ["--connect", "lab-pc:5025", "status"], ["--connect", "127.0.0.1:65536", "off"],
                  ["--connect", "[127.0.0.1]", "status"], ["--connect", "", "status"],
                  ["--connect", "127.0.0.1", "serve"], ["--connect", "127.0.0.1", "list"],
                  ["--demo", "--connect", "127.0.0.1", "status"],
                  ["--serial", "ZD1", "--connect", "127.0.0.1", "status"]):
    code, out, err = run(*arguments)
    check(f"{arguments}: exit 2, said why", code == 2 and out == "" and err
          and err[-1] == "zdroj-ctl: Nápověda: zdroj-ctl --help", f"{code} {out!r} {err}")

finish()
