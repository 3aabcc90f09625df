"""Shared by the SCPI tests in Python: a zdroj-ctl serve (or a window with --listen) started and
stopped by the test, its port read from its standard error, clients through PyVISA and raw
sockets, and checks that count their failures as the shell tests do. Every wait is bounded."""
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pyvisa

LISTENING = re.compile(r"SCPI naslouchá na \S+:(\d+)$")
failures = 0


def check(what, condition, detail=""):
    global failures
    if condition:
        print(f"ok: {what}")
    else:
        failures += 1
        print(f"FAILED: {what} {detail}", file=sys.stderr)
    return condition


def finish():
    if failures:
        print(f"{failures} checks failed", file=sys.stderr)
        sys.exit(1)
    print("all checks passed")


def eventually(condition, seconds=5.0, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(step)


class Server:
    """A program that serves SCPI, started at once; its standard error is kept line by line."""

    def __init__(self, argv):
        self.lines = []
        self._lock = threading.Lock()
        env = dict(os.environ, LC_ALL="C.UTF-8")
        # In a sanitized build a freed block sits in ASan's quarantine before it is reused,
        # which would count as memory the service keeps; a small quarantine keeps the memory
        # checks about the service. A plain build ignores the variable.
        options = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (options + ":" if options else "") + "quarantine_size_mb=4"
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=env)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stderr:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def stderr(self):
        with self._lock:
            return list(self.lines)

    def port(self, seconds=20):
        def found():
            for line in self.stderr():
                match = LISTENING.search(line)
                if match:
                    return int(match.group(1))
            return None
        return eventually(found, seconds)

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS")

    def running(self):
        return self.process.poll() is None

    def stop(self, seconds=10):
        """SIGTERM, then the exit code; killed (and None) when it does not end in time."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self._reader.join(2)
        return code


def visa(port, timeout_ms=3000):
    """A PyVISA client on the raw socket, as LXI instruments offer SCPI."""
    manager = pyvisa.ResourceManager("@py")
    client = manager.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET",
                                   read_termination="\n", write_termination="\n",
                                   timeout=timeout_ms)
    return client


def ask(client, query):
    """The answer, or the exception's name when there is none within the client's timeout."""
    try:
        return client.query(query)
    except Exception as failure:  # noqa: BLE001 - any failure is the answer a check compares
        return f"<{type(failure).__name__}>"


def raw(port, seconds=3.0):
    connection = socket.create_connection(("127.0.0.1", port), timeout=seconds)
    return connection


def read_line(connection, seconds=3.0):
    """One answer line from a raw socket, None on timeout, "" once the server closed it."""
    connection.settimeout(seconds)
    data = b""
    deadline = time.monotonic() + seconds
    while not data.endswith(b"\n"):
        if time.monotonic() > deadline:
            return None
        try:
            chunk = connection.recv(1)
        except socket.timeout:
            return None
        except ConnectionResetError:
            return ""
        if not chunk:
            return ""
        data += chunk
    return data.decode("latin-1").rstrip("\n")


TOO_MANY = '-310,"System error; too many clients"'
REFUSED = re.compile(r"odmítnu\w*(?: další\w* (\d+))?")


def refusals_told(lines):
    """How many refused clients the service's standard error lines tell, each line counted by
    the number it gives (one when it gives none)."""
    told = 0
    for line in lines:
        match = REFUSED.search(line)
        if match:
            told += int(match.group(1) or 1)
    return told


def rest_of(connection, seconds=3.0):
    """Everything the server sends until it closes the connection; None if it does not close it
    within the time."""
    connection.settimeout(seconds)
    data = b""
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            chunk = connection.recv(4096)
            if not chunk:
                return data
            data += chunk
    except socket.timeout:
        return None
    except ConnectionResetError:
        return data
    return None


def against_demo_serve(program, body, listen="127.0.0.1:0"):
    """Runs body(server, port) against `program serve --demo` on a free port (loopback unless
    `listen` says otherwise), then ends it with SIGTERM, checks exit code 0 and that no sanitizer
    spoke, and gives the verdict."""
    server = Server([program, "serve", "--demo", "--listen", listen])
    try:
        port = server.port()
        check("serve told its port", port is not None, str(server.stderr()))
        if port is not None:
            body(server, port)
    finally:
        code = server.stop()
    check(f"serve ends with 0 on SIGTERM ({code})", code == 0)
    check("no sanitizer report", not any("Sanitizer" in line or "runtime error:" in line
                                         for line in server.stderr()), str(server.stderr()))
    finish()
