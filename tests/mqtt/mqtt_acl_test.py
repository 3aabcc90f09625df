#!/usr/bin/python3
"""mqtt_acl_test.py README ZDROJ_CTL: the README's mosquitto ACL on Debian's mosquitto (on a free
loopback port, anonymous clients allowed, users made by mosquitto_passwd), with zdroj-ctl serve
--demo publishing as the user "zdroj": an anonymous client reads the state and the discovery;
the user "lab" sets and switches off; an anonymous client's and another user's commands are
dropped by the broker, and nothing of theirs is set. A wrong password for the program: one line,
and the rest goes on."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from broker_support import Broker, Subscriber
from web_support import Program, check, eventually, finish, scpi

readme, ctl = sys.argv[1], sys.argv[2]
PREFIX = "zdroj/demo"

found = re.search(r"<!-- mqtt-acl:[^>]*-->\n```\n(.*?)```",
                  open(readme, encoding="utf-8").read(), re.S)
if not check("the README has the ACL", found is not None):
    finish()
work = tempfile.mkdtemp()
acl = os.path.join(work, "acl")
with open(acl, "w") as out:
    out.write(found.group(1))
passwords = os.path.join(work, "passwords")
for i, user in enumerate(["zdroj", "lab", "guest"]):
    subprocess.run(["mosquitto_passwd", "-b"] + (["-c"] if i == 0 else []) +
                   [passwords, user, user + "-secret"], check=True, timeout=10)
# A broker started as root reads its files as the user mosquitto.
os.chmod(work, 0o755)
for name in (acl, passwords):
    os.chmod(name, 0o644)
password_file = os.path.join(work, "zdroj-password")
with open(password_file, "w") as out:
    out.write("zdroj-secret\n")
os.chmod(password_file, 0o600)

broker = Broker(f"password_file {passwords}\nacl_file {acl}\n")
program = subscriber = None


def publish(body, user=None, topic="set"):
    broker.publish(f"{PREFIX}/{topic}", body, user=user, password=user and user + "-secret")


def results():
    return [json.loads(m.payload) for m in subscriber.messages(f"{PREFIX}/result")]


try:
    subscriber = Subscriber(broker, [f"{PREFIX}/#", "homeassistant/#"])
    program = Program([ctl, "serve", "--demo", "--listen", "127.0.0.1:0", "--mqtt",
                       broker.url(), "--mqtt-topic", PREFIX, "--mqtt-user", "zdroj",
                       "--mqtt-password-file", password_file])
    check("an anonymous client reads the state", subscriber.wait_for(
        f"{PREFIX}/state", lambda m: json.loads(m.payload)["lastPollMs"] is not None) is not None,
        str(program.stderr()))
    check("... and the discovery", eventually(lambda: len(
        [m for m in subscriber.messages() if m.topic.startswith("homeassistant/")]) == 6))

    publish('{"voltage": 3, "current": 0.2}', user="lab")
    check("the user lab sets", eventually(lambda: len(results()) == 1), str(results()))
    for who in [None, "guest"]:
        publish('{"voltage": 7}', user=who)
        publish("", user=who, topic="off")
    # The lab's off witnesses that the others' commands went by before it.
    publish("", user="lab", topic="off")
    check("... and switches off", eventually(lambda: len(results()) >= 2))
    check("the anonymous client's and the guest's commands dropped by the broker",
          [(r["command"], r["result"], r.get("voltage")) for r in results()] ==
          [("set", "confirmed", 3), ("off", "confirmed", 0)], str(results()))
    check("serve ends 0", program.stop() == 0)

    # A wrong password: one line, and the rest goes on (SCPI sets the supply).
    with open(password_file, "w") as out:
        out.write("wrong\n")
    program = Program([ctl, "serve", "--demo", "--listen", "127.0.0.1:0", "--mqtt",
                       broker.url(), "--mqtt-topic", PREFIX, "--mqtt-user", "zdroj",
                       "--mqtt-password-file", password_file])
    port = program.scpi_port()

    def refused():
        return [line for line in program.stderr() if "odmítl přihlášení" in line]
    check("a wrong password: told", eventually(refused, 10), str(program.stderr()))
    check("... SCPI sets meanwhile", scpi(port, "APPL 1,0.5;*OPC?") == "1")
    time.sleep(3)  # retries with the backoff meanwhile
    check("... told once", len(refused()) == 1, str(program.stderr()))
    check("... serve ends 0", program.stop() == 0)
finally:
    if program and program.running():
        program.stop()
    if subscriber:
        subscriber.stop()
    broker.stop()
finish()
