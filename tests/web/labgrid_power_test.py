#!/usr/bin/python3
"""labgrid_power_test.py EMULATED_SUPPLY ZDROJ_CTL README: labgrid's own NetworkPowerDriver (model
rest, from the README's environment file) on zdroj-ctl serve --http on the supply's FT232R
emulated on USB, the wire read from the chip. On loopback with --power-on 5,1: get() fails (503)
while nothing is known of the setting, on() puts 32 64 on the wire and get() is true, off() puts
00 00 and get() is false. On every address of a network namespace of the test's own (a veth pair
with 192.0.2.1) with a token file and no --power-on: without the token and with a wrong one in
the path nothing is sent; with it, "on" before any setting is refused, then it is the last
setting above 0 V; a PUT while an SCPI client holds the lock is refused and sends nothing; a bad
index, a bad body, a huge body and a body that never ends send nothing. Needs
ZDROJ_UMOCKDEV_PRELOAD; runs itself again under unshare --net."""
import os
import re
import socket
import sys
import tempfile
import time

import requests
from labgrid import Environment

from web_support import (EmulatedSupplyProgram, check, enter_network_namespace, finish,
                         other_computers_address, private_file, readme_block, scpi)

enter_network_namespace()
tool, ctl, readme = sys.argv[1], sys.argv[2], sys.argv[3]
address = other_computers_address()

work = tempfile.mkdtemp()
token = "r7Qp-2xk9-LabBench"
token_file = private_file(work, "token", token + "\n")

environment = readme_block(readme, "# env.yaml")  # its port at bench-1.lab:8080/token/TOKEN/power/


def power_port(url):
    """labgrid's driver for the power port at `url` ({index} in it), from the README's
    environment file with its URL put to `url`."""
    name = os.path.join(work, f"env-{abs(hash(url))}.yaml")
    with open(name, "w") as out:
        out.write(environment.replace("http://bench-1.lab:8080/token/TOKEN/power/{index}", url))
    target = Environment(name).get_target("main")
    driver = target.get_driver("NetworkPowerDriver")
    target.activate(driver)
    return driver


def wire_of(program):
    return re.sub(r"@\d+", "", program.ask("written")).strip()


def exchange(port, raw, pause=0.0, seconds=15.0):
    """The status line of the answer to `raw`, sent in pieces `pause` apart when given."""
    connection = socket.create_connection((address, port), timeout=seconds)
    data = b""
    try:
        for piece in ([raw] if not pause else [bytes([byte]) for byte in raw]):
            connection.sendall(piece)
            time.sleep(pause)
        deadline = time.monotonic() + seconds
        while b"\r\n" not in data and time.monotonic() < deadline:
            chunk = connection.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    connection.close()
    return data.split(b"\r\n", 1)[0].decode("latin-1")


# On loopback: anyone at this computer may switch, --power-on is "on".
program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http",
                                 "127.0.0.1:0", "--power-on", "5,1"])
try:
    port = program.http_port()
    check("serve told its page's port", port is not None, str(program.stderr()))
    check("start-up done", scpi(program.scpi_port(), "*OPC?") == "1")
    wire_of(program)
    power = power_port(f"http://127.0.0.1:{port}/power/{{index}}")
    try:
        power.get()
        unknown = None
    except requests.HTTPError as error:
        unknown = error.response.status_code
    check(f"get() before the supply told or was told anything: 503, no guess ({unknown})",
          unknown == 503)
    power.on()
    check("on(): --power-on's 5 V / 1 A on the wire", wire_of(program) == "32 64")
    check("get(): on", power.get() is True)
    power.off()
    check("off(): 0 V / 0 A on the wire", wire_of(program) == "00 00")
    check("get(): off", power.get() is False)
finally:
    program.end()

# On every address with a token: the token must come, in the path for labgrid.
program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http",
                                 "0.0.0.0:0", "--http-token-file", token_file])
lock_holder = None
try:
    port = program.http_port()
    scpi_port = program.scpi_port()
    check("serve told both ports", port is not None and scpi_port is not None,
          str(program.stderr()))
    check("start-up done", scpi(scpi_port, "*OPC?") == "1")
    wire_of(program)
    for name, url in (("no token", f"http://{address}:{port}/power/{{index}}"),
                      ("a wrong token", f"http://{address}:{port}/token/r7Qp-2xk9-LabBenck/"
                                        "power/{index}"),
                      ("a prefix of it", f"http://{address}:{port}/token/{token[:-1]}/power/"
                                         "{index}")):
        refused = power_port(url)
        refused.on()
        refused.off()
        check(f"{name}: nothing on the wire", wire_of(program) == "")
    check("the token is never told", not any(token in line for line in program.stderr()),
          str(program.stderr()))

    power = power_port(f"http://{address}:{port}/token/{token}/power/{{index}}")
    power.on()
    check("with the token, on() before any setting above 0 V: nothing sent",
          wire_of(program) == "")
    check("SCPI sets 12,3 V / 1,5 A", scpi(scpi_port, "APPL 12.3,1.5;*OPC?") == "1" and
          wire_of(program) == "7B 96")
    check("get(): on", power.get() is True)
    power.off()
    check("off(): 0 V / 0 A on the wire", wire_of(program) == "00 00")
    check("get(): off", power.get() is False)
    power.on()
    check("on(): the last setting above 0 V on the wire", wire_of(program) == "7B 96")
    check("get(): on", power.get() is True)

    # A PUT while another source holds the lock: refused, nothing on the wire.
    lock_holder = socket.create_connection(("127.0.0.1", scpi_port), timeout=5)
    lock_holder.sendall(b"SYST:LOCK?\n")
    check("an SCPI client takes the lock", lock_holder.recv(64) == b"1\n")
    power.off()
    check("off() under the lock: nothing on the wire", wire_of(program) == "")
    check("... and get() still on", power.get() is True)
    status = exchange(port, f"PUT /token/{token}/power/0 HTTP/1.1\r\nHost: {address}\r\n"
                      "Content-Length: 1\r\nConnection: close\r\n\r\n0".encode())
    check(f"... answered 409 ({status})", status == "HTTP/1.1 409 Conflict")
    lock_holder.close()
    lock_holder = None

    head = f"PUT /token/{token}/power/%s HTTP/1.1\r\nHost: {address}\r\nConnection: close\r\n"
    for name, raw, pause, wanted in (
            ("index 1", (head % "1" + "Content-Length: 1\r\n\r\n0").encode(), 0, "404"),
            ("a body of 2", (head % "0" + "Content-Length: 1\r\n\r\n2").encode(), 0, "400"),
            ("a body of 00", (head % "0" + "Content-Length: 2\r\n\r\n00").encode(), 0, "400"),
            ("a body of 10 MB", (head % "0" + "Content-Length: 10485760\r\n\r\n0").encode(), 0,
             "413"),
            # A byte every 0.15 s: the request's 10 s are over before it is whole.
            ("a body that never comes whole",
             (head % "0" + "Content-Length: 1000\r\n\r\n0000").encode(), 0.15, "")):
        status = exchange(port, raw, pause)
        check(f"{name}: {status or 'cut'}", status.split(" ")[1:2] == [wanted] if wanted
              else status == "", status)
        check("... nothing on the wire", wire_of(program) == "")
    check("the supply is still on", power.get() is True)
finally:
    if lock_holder:
        lock_holder.close()
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
