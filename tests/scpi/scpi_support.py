"""Shared by the SCPI tests in Python: a zdroj-ctl serve (or a window with --listen) started and
stopped by the test, its port read from its standard error, clients through PyVISA and raw
sockets, and checks that count their failures as the shell tests do. Every wait is bounded."""
import os
import re
import socket
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_checks import Program, check, finish  # noqa: E402,F401 - given to the tests
import program_checks  # noqa: E402

LISTENING = re.compile(r"SCPI naslouchá na \S+:(\d+)$")


def eventually(condition, seconds=5.0, step=0.05):
    return program_checks.eventually(condition, seconds, step)


class Server(Program):
    """A program that serves SCPI, started at once; its standard error is kept line by line."""

    def port(self, seconds=20):
        return self.told(LISTENING, 1, seconds)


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
    check("no sanitizer report", server.no_sanitizer_report(), str(server.stderr()))
    finish()
