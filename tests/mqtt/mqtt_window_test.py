#!/usr/bin/python3
"""mqtt_window_test.py ZDROJ_DEMO: the window's program with --mqtt (on Qt's offscreen platform)
against Debian's mosquitto on a free loopback port: "online" under the default prefix (zdroj/
and the computer's name, the simulated supply having no serial), a set confirmed, the state
again within 10 s while nothing changes, and SIGTERM:
exit code 0 with "offline" published."""
import json
import socket
import sys
import time

from broker_support import Broker, Subscriber
from web_support import Program, check, finish

demo = sys.argv[1]
PREFIX = "zdroj/" + socket.gethostname()

broker = Broker()
subscriber = Subscriber(broker, [f"{PREFIX}/#"])
program = Program([demo, "-platform", "offscreen", "--mqtt", broker.url()])
try:
    check("online", subscriber.wait_for(f"{PREFIX}/availability",
                                        lambda m: m.payload == "online") is not None,
          str(program.stderr()))
    since = subscriber.count()
    broker.publish(f"{PREFIX}/set", '{"voltage": 2, "current": "0,5"}')
    result = subscriber.wait_for(f"{PREFIX}/result", since=since)
    check("a set confirmed", result is not None and json.loads(result.payload)["result"] ==
          "confirmed", str(result))
    # Nothing changes on the simulated supply from here: the state comes again all the same.
    def states():
        return subscriber.messages(f"{PREFIX}/state")
    # The setting's state, and the one after it with the values the supply reports back.
    subscriber.wait_for(f"{PREFIX}/state", lambda m: json.loads(m.payload)["reported"] ==
                        {"voltage": 2, "current": 0.5})
    settled = len(states())
    time.sleep(1)
    quiet = len(states()) == settled
    since = subscriber.count()
    again = subscriber.wait_for(f"{PREFIX}/state", since=since, seconds=11)
    check("unchanged, the state again within 10 s", quiet and again is not None,
          str(states()[settled - 1:]))

    since = subscriber.count()
    check("SIGTERM: exit code 0", program.stop() == 0, str(program.stderr()))
    check("... offline published", subscriber.wait_for(
        f"{PREFIX}/availability", lambda m: m.payload == "offline", since=since, seconds=5)
        is not None)
    check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finally:
    if program.running():
        program.stop()
    subscriber.stop()
    broker.stop()
finish()
