"""Shared by the web page's tests: a program serving the page started and stopped by the test
(its ports read from its standard error), headless Chromium through selenium, plain HTTP and
event-stream clients on sockets, and checks that count their failures. Every wait is bounded."""
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.remote.remote_connection import RemoteConnection

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
# Given to the tests.
from program_checks import check, finish, free_port, readme_block  # noqa: E402,F401
import program_checks  # noqa: E402


def eventually(condition, seconds=10.0, step=0.05):
    return program_checks.eventually(condition, seconds, step)


class Program(program_checks.Program):
    """A program that serves the page, started at once; its standard error kept line by line.
    `prefix` runs before it (the emulated supply's tool)."""

    HTTP = re.compile(r"stránka naslouchá na http://([0-9.]+|\[[0-9a-f:]+\]):(\d+)/$")
    SCPI = re.compile(r"SCPI naslouchá na ([0-9.]+):(\d+)$")

    def http_port(self, seconds=20):
        return self.told(self.HTTP, 2, seconds)

    def scpi_port(self, seconds=20):
        return self.told(self.SCPI, 2, seconds)



def bytes_of(written):
    """The bytes of the emulated chip's "written" answer without their times ("0F@12 32@13":
    "0F 32")."""
    return re.sub(r"@\d+", "", written).strip()


class EmulatedSupplyProgram(Program):
    """A program on the emulated FT232R, started through the emulated supply's tool, whose
    standard input and output steer the tool ("written", "pid", "status", "quit" ...). The
    emulation's preload is given to the tool alone, not to a browser the test starts later."""

    def __init__(self, argv):
        os.environ["LD_PRELOAD"] = os.environ["ZDROJ_UMOCKDEV_PRELOAD"]
        try:
            super().__init__(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        finally:
            os.environ.pop("LD_PRELOAD")
        self._asking = threading.Lock()

    def ask(self, command):
        """The tool's one-line answer to `command`; one question at a time, from any thread."""
        with self._asking:
            self.process.stdin.write(command.encode() + b"\n")
            self.process.stdin.flush()
            return self.process.stdout.readline().decode().strip()

    def end(self):
        """Ends the tool (and with it the program) if it still runs, and waits for it."""
        if self.running():
            try:
                self.ask("quit")
            except (BrokenPipeError, ValueError):
                pass
        self.wait()

def browser(language="cs-CZ", width=1000, height=1400, phone=False, arguments=()):
    """Headless Chromium (as root it needs --no-sandbox) in `language`; `phone`: a phone's screen
    (390 x 844 CSS pixels), which a desktop window cannot be made as narrow as; `arguments`: more
    of Chromium's switches."""
    # A page whose script never yields would otherwise hold each command without end.
    RemoteConnection.set_timeout(30)
    options = webdriver.ChromeOptions()
    if phone:
        options.add_experimental_option(
            "mobileEmulation", {"deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3}})
    for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={width},{height}", f"--accept-lang={language}",
                     *arguments]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(20)
    driver.set_script_timeout(20)
    return driver


def text_of(driver, element_id):
    try:
        return driver.find_element("id", element_id).text
    except Exception:  # noqa: BLE001 - a page that is gone has no text
        return None


def shows(driver, element_id, wanted, seconds=10.0):
    """True once the element's text is `wanted`; its last text otherwise."""
    last = [None]

    def seen():
        last[0] = text_of(driver, element_id)
        return last[0] == wanted
    return True if eventually(seen, seconds) else last[0]


def set_on_page(driver, volts, amperes):
    for field, value in (("voltage", volts), ("current", amperes)):
        element = driver.find_element("id", field)
        element.clear()
        element.send_keys(value)
    driver.find_element("id", "set").click()


def follow_changes(driver, seconds, step=0.25):
    """The changes a page handled over `seconds` from now, as its script logs them: each
    [its newest point, the page's clock in ms when it showed it], oldest first."""
    seen = driver.execute_script("return window.zdrojPage.handled().count")
    changes = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(step)
        log = driver.execute_script(f"return window.zdrojPage.handled({seen})")
        if log["count"] - seen > len(log["changes"]):
            raise AssertionError("the page's log of changes overran between two looks")
        changes += log["changes"]
        seen = log["count"]
    return changes


def post(host, port, path, body, content_type, token=None, headers=(), seconds=10,
         scheme="Bearer"):
    """(status, answer object) of a POST of the text `body`, as the page posts its settings and
    lists."""
    request = urllib.request.Request(f"http://{host}:{port}{path}", data=body.encode(),
                                     method="POST")
    request.add_header("Content-Type", content_type)
    if token is not None:
        request.add_header("Authorization", scheme + " " + token)
    for name, value in headers:
        request.add_header(name, value)
    try:
        with urllib.request.urlopen(request, timeout=seconds) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as error:
        try:
            answer = json.loads(error.read())
        except ValueError:
            answer = None
        return error.code, answer


def post_setting(host, port, volts, amperes, token=None, content_type="application/json",
                 seconds=10, scheme="Bearer"):
    """(status, answer object) of a setting posted as the page posts it."""
    body = json.dumps({"voltage": volts, "current": amperes})
    return post(host, port, "/setting", body, content_type, token, seconds=seconds, scheme=scheme)


def get(host, port, path, seconds=10):
    with urllib.request.urlopen(f"http://{host}:{port}{path}", timeout=seconds) as response:
        return response.status, response.read()


def scpi(port, line, seconds=5.0):
    """One SCPI line over a raw socket, its answer line (None when none came in time)."""
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as connection:
        connection.sendall(line.encode() + b"\n")
        data = b""
        deadline = time.monotonic() + seconds
        while not data.endswith(b"\n") and time.monotonic() < deadline:
            chunk = connection.recv(4096)
            if not chunk:
                break
            data += chunk
        return data.decode().strip() if data.endswith(b"\n") else None


class ScpiConnection:
    """A raw SCPI client kept open: one line out, its answer line back, every wait bounded."""

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.pending = b""

    def ask(self, line, seconds=5.0):
        self.connection.sendall(line.encode() + b"\n")
        deadline = time.monotonic() + seconds
        while b"\n" not in self.pending and time.monotonic() < deadline:
            chunk = self.connection.recv(4096)
            if not chunk:
                break
            self.pending += chunk
        answer, _, self.pending = self.pending.partition(b"\n")
        return answer.decode()

    def close(self):
        self.connection.close()


def enter_network_namespace():
    """Runs the test again (as root) in a network namespace of its own, unless it is in one
    already, with its loopback up: its servers and clients meet no other program's."""
    if os.environ.get("ZDROJ_IN_NAMESPACE") != "1":
        env = dict(os.environ, ZDROJ_IN_NAMESPACE="1")
        sys.exit(subprocess.run(["unshare", "--net", sys.executable] + sys.argv,
                                env=env).returncode)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def other_computers_address():
    """Inside the namespace, an address that is not loopback (a veth pair with 192.0.2.1, as no
    packet leaves the namespace): what other computers would reach the program on."""
    address = "192.0.2.1"
    for command in (["ip", "link", "add", "zd0", "type", "veth", "peer", "name", "zd1"],
                    ["ip", "addr", "add", f"{address}/24", "dev", "zd0"],
                    ["ip", "link", "set", "zd0", "up"], ["ip", "link", "set", "zd1", "up"]):
        subprocess.run(command, check=True)
    return address


def private_file(folder, name, text):
    """A file in `folder` only its owner may read, as a token or password file must be."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o600)
    return path


class EventStream:
    """The page's event stream (GET /events) as a browser's EventSource opens it, on a plain
    socket: its head, then its events one by one as objects. `headers`: more request headers
    (an Origin, a Last-Event-ID). `receive_buffer`: the socket's receive buffer, small for a
    client that is to stop reading. `source`: the address to connect from (any of 127/8 on
    loopback, for clients of more than one address)."""

    def __init__(self, host, port, path="/events", headers=None, seconds=5.0,
                 receive_buffer=None, source=None):
        self.connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        if source:
            self.connection.bind((source, 0))
        self.connection.settimeout(seconds)
        self.connection.connect((host, port))
        extra = "".join(f"{name}: {value}\r\n" for name, value in (headers or {}).items())
        self.connection.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n"
                                 f"Accept: text/event-stream\r\n{extra}\r\n").encode())
        self.buffer = b""
        self.status = None
        self.headers = {}
        self.last_id = None  # the id of the last event read
        self.retry = None
        self.ended = False  # the server closed the stream
        self.body = b""  # a refusal's body
        deadline = time.monotonic() + seconds
        while b"\r\n\r\n" not in self.buffer:
            if not self._receive(deadline):
                raise ConnectionError("closed before the head")
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1])
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()

    def _receive(self, deadline):
        self.connection.settimeout(max(deadline - time.monotonic(), 0.01))
        chunk = self.connection.recv(65536)
        if not chunk:
            self.ended = True
            return False
        self.buffer += chunk
        return True

    def message(self, seconds=5.0):
        """The next event's data as an object; None on a timeout or once the stream ended."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                while b"\n\n" not in self.buffer:
                    if not self._receive(deadline):
                        return None
                block, self.buffer = self.buffer.split(b"\n\n", 1)
                data = []
                for line in block.decode("utf-8").split("\n"):
                    name, _, value = line.partition(":")
                    value = value[1:] if value.startswith(" ") else value
                    if name == "data":
                        data.append(value)
                    elif name == "id":
                        self.last_id = value
                    elif name == "retry":
                        self.retry = int(value)
                if data:
                    return json.loads("\n".join(data))
        except (socket.timeout, ConnectionError, OSError):
            return None

    def history(self, seconds=10.0):
        """The first history's points, read up to its last event (None when it did not end)."""
        points = []
        while True:
            message = self.message(seconds)
            if message is None or message.get("type") != "history":
                return None
            points += message["points"]
            if message["done"]:
                return points

    def close(self):
        self.connection.close()

