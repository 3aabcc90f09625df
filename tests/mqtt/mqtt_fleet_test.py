#!/usr/bin/python3
"""mqtt_fleet_test.py ZDROJ_CTL: a fleet of 20 zdroj-ctl --demo serve, each with its prefix
lab/psN, on one Debian mosquitto on a free loopback port. Home Assistant discovers 20 devices
of six entities each, every one "online"; a set published to one is confirmed on its result and
reaches none of the others (their results silent, their programmed values unchanged); the
broker killed and started again on the same port, which remembers nothing: every state,
availability and discovery is back within 10 s, and each program told the loss and the return
once. SIGTERM then ends every program with 0."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from broker_support import Broker, Subscriber  # noqa: E402
from program_checks import Program, check, eventually, finish  # noqa: E402

ctl = sys.argv[1]
FLEET = 20
ENTITIES = 6  # two sensors, a binary sensor, two numbers, a button


class RestartableBroker(Broker):
    def kill(self):
        self.process.kill()
        self.process.wait(10)

    def start_again(self):
        """The same configuration on the same port: a broker that knows nothing of the last."""
        configuration = os.path.join(self.work, "mosquitto.conf")
        self.process = subprocess.Popen(["mosquitto", "-c", configuration], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        return eventually(self._accepts, 10)


def prefix(n):
    return f"lab/ps{n}"


def last_payload(subscriber, topic):
    messages = subscriber.messages(topic)
    return json.loads(messages[-1].payload) if messages else None


def devices(subscriber):
    """Each discovered device's identifier: the config topics naming it."""
    found = {}
    for message in subscriber.messages():
        if message.topic.startswith("homeassistant/") and message.topic.endswith("/config"):
            identifier = json.loads(message.payload)["device"]["identifiers"][0]
            found.setdefault(identifier, set()).add(message.topic)
    return found


def whole_fleet(subscriber):
    """Every program's discovery, "online" and state seen by `subscriber`."""
    found = devices(subscriber)
    return (len(found) == FLEET and all(len(topics) == ENTITIES for topics in found.values()) and
            all(any(m.payload == "online" for m in subscriber.messages(f"{prefix(n)}/availability"))
                and subscriber.messages(f"{prefix(n)}/state") for n in range(FLEET)))


broker = RestartableBroker()
programs = []
try:
    subscriber = Subscriber(broker, ["homeassistant/#", "lab/#"])
    programs = [Program([ctl, "--demo", "serve", "--listen", "127.0.0.1:0", "--mqtt", broker.url(),
                         "--mqtt-topic", prefix(n)]) for n in range(FLEET)]
    check(f"{FLEET} devices of {ENTITIES} entities discovered, each online with its state",
          eventually(lambda: whole_fleet(subscriber), 30), str(sorted(devices(subscriber))))
    check("one device per prefix", sorted(devices(subscriber)) ==
          sorted(f"zdroj_lab_ps{n}" for n in range(FLEET)), str(sorted(devices(subscriber))))
    # Every program has polled and tells its programmed values before the command.
    check("every state names its programmed values", eventually(lambda: all(
        (last_payload(subscriber, f"{prefix(n)}/state") or {}).get("programmed") is not None
        for n in range(FLEET)), 10))
    before = {n: last_payload(subscriber, f"{prefix(n)}/state")["programmed"] for n in range(FLEET)}

    target = 7
    since = subscriber.count()
    broker.publish(f"{prefix(target)}/set", '{"voltage": 3.3, "current": 0.5}')
    result = subscriber.wait_for(f"{prefix(target)}/result", since=since)
    result = json.loads(result.payload) if result else None
    check("the set confirmed on its own result", result is not None and
          result["result"] == "confirmed" and result["voltage"] == 3.3 and
          result["current"] == 0.5, str(result))
    check("its state names the new setting", subscriber.wait_for(
        f"{prefix(target)}/state", lambda m: json.loads(m.payload)["programmed"] ==
        {"voltage": 3.3, "current": 0.5}, since=since) is not None)
    # A command that reached another would show in its state at once; a state of its own that
    # came after the command (at most 10 s apart) shows what it holds.
    check("a state of another program after the command", subscriber.wait_for(
        f"{prefix(0)}/state", since=subscriber.count(), seconds=12) is not None)
    others = [n for n in range(FLEET) if n != target]
    check("no other program answered", not any(
        subscriber.messages(f"{prefix(n)}/result", since) for n in others))
    check("no other program's setting changed", all(
        last_payload(subscriber, f"{prefix(n)}/state")["programmed"] == before[n] for n in others),
        str({n: last_payload(subscriber, f"{prefix(n)}/state")["programmed"] for n in others}))
    subscriber.stop()

    broker.kill()
    check("every program told the broker gone", eventually(lambda: all(
        any("nedostupný" in line for line in p.stderr()) for p in programs), 15))
    check("the broker started again on its port", broker.start_again())
    fresh = Subscriber(broker, ["homeassistant/#", "lab/#"])
    check("within 10 s every state, availability and discovery back",
          eventually(lambda: whole_fleet(fresh), 10), str(sorted(devices(fresh))))
    check("the set survived the broker's restart",
          (last_payload(fresh, f"{prefix(target)}/state") or {}).get("programmed") ==
          {"voltage": 3.3, "current": 0.5})
    check("each told the loss once and the return once", all(
        sum("nedostupný" in line for line in p.stderr()) == 1 and
        sum("navázáno" in line for line in p.stderr()) == 2 for p in programs),
        str([line for p in programs for line in p.stderr() if "MQTT" in line][:12]))
    fresh.stop()
    codes = [p.stop() for p in programs]
    check("SIGTERM: every program ended with 0", codes == [0] * FLEET, str(codes))
    check("no sanitizer report", all(p.no_sanitizer_report() for p in programs))
finally:
    for p in programs:
        if p.running():
            p.process.kill()
            p.wait()
    broker.stop()
finish()
