#!/usr/bin/python3
"""mqtt_front_end_usb_test.py EMULATED_SUPPLY ZDROJ_CTL: zdroj-ctl serve --mqtt on the emulated
FT232R against Debian's mosquitto on a free loopback port, mosquitto_sub and mosquitto_pub as
the lab's clients. The discovery (valid JSON, one device, its templates rendered by Jinja as
Home Assistant renders them), "online", the retained messages for a later subscriber, the state
with the serial and, within about a poll, the fuse tripped on CTS; a set as one exchange on the
wire and its confirmed result, one key alone keeping the other; refusals (bad values, off the
grid, the lock held over SCPI, a list running, the watchdog) with nothing on the wire; off;
failed on a wrong echo; a flood of sets bounded, with an SCPI client's setting served within a
turn; the supply pulled: "offline", a set refused, and "online" on its return; SIGTERM:
"offline" published by the program; kill -9: "offline" from the broker (the will); a password
file that cannot be had: exit 2, the supply untouched.
Needs ZDROJ_UMOCKDEV_PRELOAD."""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import jinja2
from broker_support import Broker, Subscriber
from web_support import EmulatedSupplyProgram, ScpiConnection, bytes_of, check, eventually, finish

tool, ctl = sys.argv[1], sys.argv[2]
PREFIX = "zdroj/ZD7"
jinja = jinja2.Environment()


def payload(message):
    try:
        return json.loads(message.payload)
    except (ValueError, AttributeError):
        return None


def command(broker, subscriber, topic, body):
    """The result of one command published as mosquitto_pub does, read within a bound."""
    since = subscriber.count()
    broker.publish(f"{PREFIX}/{topic}", body)
    return payload(subscriber.wait_for(f"{PREFIX}/result", since=since))


def serve(broker, *more):
    return EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                  "127.0.0.1:0", "--mqtt", broker.url(), *more])


def discovery(subscriber):
    configs = {}
    for message in subscriber.messages():
        if message.topic.startswith("homeassistant/") and message.topic.endswith("/config"):
            configs[message.topic] = payload(message)
    return configs


def flood(broker, subscriber, scpi, ask):
    """A flood of sets: those past the bound refused at once, and an SCPI client's setting
    served within a turn of the broker's."""
    since = subscriber.count()
    lines = "\n".join(['{"voltage": 1, "current": 1}'] * 30) + "\n"
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1", "-t",
                    f"{PREFIX}/set", "-l"], input=lines.encode(), check=True, timeout=10)
    busy = subscriber.wait_for(f"{PREFIX}/result", lambda m: "příliš mnoho" in m.payload,
                               since=since)
    check("a flood: the commands past the bound refused as too many", busy is not None)
    client = ScpiConnection(scpi)
    check("... an SCPI setting meanwhile confirmed", client.ask("APPL 5,0.5;*OPC?", 10) == "1")
    client.close()
    results = eventually(lambda: (lambda r: r if len(r) == 30 else None)(
        [payload(m) for m in subscriber.messages(f"{PREFIX}/result", since)]), 15)
    check("... every command answered", results is not None)
    confirmed = sum(r["result"] == "confirmed" for r in results or [])
    check(f"... {confirmed} confirmed, the others refused as too many", 8 <= confirmed <= 10 and
          all(r["result"] == "confirmed" or "příliš mnoho" in r["message"]
              for r in results or []), str(results))
    exchanges = [" ".join(pair) for pair in
                 re.findall(r"(\w\w) (\w\w)", bytes_of(ask("written")))]
    # Its turn comes after the broker's setting on the wire when it asked and one more (seen:
    # third at most), not after the eight waiting; the bound leaves room for a loaded machine.
    check(f"... SCPI's setting went out within a turn of the broker's ({exchanges})",
          "32 32" in exchanges[:5] and exchanges.count("0A 64") == confirmed)


def published(broker):
    subscriber = Subscriber(broker)
    program = serve(broker)
    ask = program.ask
    client = None
    try:
        scpi = program.scpi_port()
        online = subscriber.wait_for(f"{PREFIX}/availability", lambda m: m.payload == "online")
        check("online", online is not None, str(subscriber.messages()) + str(program.stderr()))
        check("the prefix told", any(f"„{PREFIX}/…“" in line for line in program.stderr()),
              str(program.stderr()))
        check("six discovery configs", eventually(lambda: len(discovery(subscriber)) == 6),
              str(discovery(subscriber).keys()))
        configs = discovery(subscriber)
        check("each valid JSON of the one device, available by the prefix",
              all(config is not None and config["device"]["identifiers"] == ["zdroj_ZD7"] and
                  config["availability_topic"] == f"{PREFIX}/availability"
                  for config in configs.values()), str(configs))
        wanted = {
            "homeassistant/sensor/zdroj_ZD7/voltage/config": ("unit_of_measurement", "V"),
            "homeassistant/sensor/zdroj_ZD7/current_limit/config": ("unit_of_measurement", "A"),
            "homeassistant/binary_sensor/zdroj_ZD7/fuse/config": ("device_class", "problem"),
            "homeassistant/number/zdroj_ZD7/voltage_setpoint/config": ("command_topic",
                                                                       f"{PREFIX}/set"),
            "homeassistant/number/zdroj_ZD7/current_setpoint/config": ("max", 2),
            "homeassistant/button/zdroj_ZD7/off/config": ("command_topic", f"{PREFIX}/off"),
        }
        for topic, (key, value) in wanted.items():
            check(f"{topic}: {key} {value}", configs.get(topic, {}).get(key) == value,
                  str(configs.get(topic)))

        # The first answered poll is a change: told then, not by the state of every 10 s.
        state = subscriber.wait_for(f"{PREFIX}/state", lambda m: (payload(m) or {}).get(
            "lastPollMs") is not None, seconds=5)
        check("the state with the serial and the last poll",
              state is not None and payload(state)["serial"] == "ZD7" and
              payload(state)["fuseTripped"] is False, str(state))
        # The broker hands a retained message to a later subscriber, marked as retained.
        late = Subscriber(broker, [f"{PREFIX}/#", "homeassistant/#"])
        check("a later subscriber gets availability, the discovery and the state, retained",
              eventually(lambda: {m.topic for m in late.messages() if m.retained} >=
                         {f"{PREFIX}/availability", f"{PREFIX}/state", *configs}, 5),
              str(late.messages()))
        late.stop()
        check("only the start-up exchange so far", bytes_of(ask("written")) == "F1 00")

        since = subscriber.count()
        ask("fuse tripped")
        tripped = subscriber.wait_for(f"{PREFIX}/state",
                                      lambda m: (payload(m) or {}).get("fuseTripped") is True,
                                      since=since, seconds=1.0)
        check("CTS raised: the fuse in the state within about a poll", tripped is not None,
              str(subscriber.messages(f"{PREFIX}/state", since)))
        ask("fuse holds")

        result = command(broker, subscriber, "set", '{"voltage": 1.5, "current": 0.5}')
        check("a set: confirmed with what was set",
              result is not None and result["result"] == "confirmed" and
              result["voltage"] == 1.5 and result["current"] == 0.5, str(result))
        check("... one exchange on the wire", bytes_of(ask("written")) == "0F 32")
        result = command(broker, subscriber, "set", '{"current": "0,25"}')
        check("the current alone keeps the voltage",
              result is not None and result["result"] == "confirmed" and
              result["voltage"] == 1.5 and result["current"] == 0.25, str(result))
        check("... on the wire", bytes_of(ask("written")) == "0F 19")
        programmed = subscriber.wait_for(
            f"{PREFIX}/state", lambda m: (payload(m) or {}).get("programmed") ==
            {"voltage": 1.5, "current": 0.25})
        check("the state shows it as the grid writes it",
              programmed is not None and '"programmed":{"current":0.25,"voltage":1.5}' in
              programmed.payload, str(programmed))

        # Home Assistant renders these with Jinja: the same templates on the state published.
        values = {topic.split("/")[3]: jinja.from_string(config["value_template"]).render(
            value_json=payload(programmed)) for topic, config in configs.items()
            if "value_template" in config}
        check("the templates read the state",
              values == {"voltage": "None", "current_limit": "None", "fuse": "OFF",
                         "voltage_setpoint": "1.5", "current_setpoint": "0.25"}, str(values))
        setpoint = configs["homeassistant/number/zdroj_ZD7/voltage_setpoint/config"]
        rendered = jinja.from_string(setpoint["command_template"]).render(
            value=0.30000000000000004)
        result = command(broker, subscriber, "set", rendered)
        check(f"the number's command ({rendered}), from a float slider, on the grid",
              result is not None and result["result"] == "confirmed" and
              result["voltage"] == 0.3 and result["current"] == 0.25, str(result))
        check("... on the wire", bytes_of(ask("written")) == "03 19")

        client = ScpiConnection(scpi)

        def wire_shows(wanted):
            seen = []
            return eventually(lambda: seen.append(bytes_of(ask("written"))) or
                              " ".join(part for part in seen if part) == wanted, 5)

        def take_lock():
            check("SCPI takes the lock", client.ask("SYST:LOCK?") == "1")

        def start_list():
            client.ask("SYST:LOCK:REL;*OPC?")
            check("SCPI starts a list", client.ask(
                "LIST:VOLT 1;CURR 0.1;DWEL 60;:INIT;:SYST:ERR?") == '0,"No error"')
            check("... its step on the wire", wire_shows("0A 0A"))

        def stop_list():
            check("SCPI stops it", client.ask("ABOR;*OPC?") == "1")
            check("... its end state on the wire", wire_shows("00 00"))

        def trip_watchdog():
            client.ask("OUTP:PROT:WDOG:DEL 1;:OUTP:PROT:WDOG ON;*OPC?")
            check("the watchdog's own 0 V / 0 A", wire_shows("00 00"))

        def nothing():
            pass

        refusals = [
            ("not JSON", "set", "1.5", "objekt JSON", nothing, nothing),
            ("no key", "set", '{"volts": 1}', "objekt JSON", nothing, nothing),
            ("not a number", "set", '{"voltage": "abc"}', "Napětí", nothing, nothing),
            ("off the grid", "set", '{"voltage": 1.55}', "Napětí", nothing, nothing),
            ("above the range", "set", '{"current": 2.5}', "Proudová pojistka", nothing,
             nothing),
            ("the lock held over SCPI", "set", '{"voltage": 3}', "drží", take_lock, nothing),
            ("the lock held over SCPI: off", "off", "", "drží", nothing, nothing),
            ("a list running", "set", '{"voltage": 3}', "seznamu kroků", start_list, stop_list),
            ("the watchdog", "set", '{"voltage": 3}', "Hlídací časovač", trip_watchdog,
             nothing),
        ]
        for name, topic, body, reason, before, after in refusals:
            before()
            result = command(broker, subscriber, topic, body)
            check(f"refused: {name}", result is not None and result["result"] == "refused" and
                  reason in result["message"], str(result))
            check(f"... nothing on the wire ({name})", bytes_of(ask("written")) == "")
            after()
        check("SCPI clears the watchdog",
              client.ask("OUTP:PROT:WDOG OFF;:OUTP:PROT:CLE;*OPC?") == "1")
        client.close()
        client = None

        result = command(broker, subscriber, "set", '{"voltage": 12.3, "current": 1}')
        check("set after the watchdog cleared", result is not None and
              result["result"] == "confirmed", str(result))
        check("... on the wire", bytes_of(ask("written")) == "7B 64")
        result = command(broker, subscriber, "off", "")
        check("off: confirmed 0 V / 0 A", result is not None and result["result"] ==
              "confirmed" and result["voltage"] == 0 and result["current"] == 0, str(result))
        check("... on the wire", bytes_of(ask("written")) == "00 00")
        ask("reply wrong")
        result = command(broker, subscriber, "set", '{"voltage": 5}')
        check("a wrong echo: failed", result is not None and result["result"] == "failed" and
              result["message"] == "Chyba komunikace", str(result))
        ask("reply echo")
        ask("written")

        flood(broker, subscriber, scpi, ask)

        since = subscriber.count()
        ask("unplug")
        check("the supply pulled: offline", subscriber.wait_for(
            f"{PREFIX}/availability", lambda m: m.payload == "offline", since=since) is not None)
        result = command(broker, subscriber, "set", '{"voltage": 3, "current": 1}')
        check("... a set refused: the supply lost", result is not None and
              result["result"] == "refused" and "spojené se zdrojem" in result["message"],
              str(result))
        since = subscriber.count()
        check("plug", ask("plug") == "ok")
        check("back: online", subscriber.wait_for(
            f"{PREFIX}/availability", lambda m: m.payload == "online", since=since) is not None,
            str(program.stderr()))

        since = subscriber.count()
        os.kill(int(ask("pid")), signal.SIGTERM)
        check("SIGTERM: serve ends 0", eventually(lambda: ask("status") == "exited 0", 10))
        offline = subscriber.wait_for(f"{PREFIX}/availability",
                                      lambda m: m.payload == "offline", since=since, seconds=5)
        check("SIGTERM: offline published at the clean end (no will for a DISCONNECT)",
              offline is not None, str(subscriber.messages(since=since)))
        time.sleep(0.5)  # the program has ended: whatever it published is on its way already
        said = [m for m in subscriber.messages(f"{PREFIX}/availability", since)
                if m.payload == "offline"]
        check("SIGTERM: offline said once", len(said) == 1, str(said))
        check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
    finally:
        if client:
            client.close()
        program.end()
        subscriber.stop()


def killed(broker):
    subscriber = Subscriber(broker, [f"{PREFIX}/availability"])
    program = serve(broker)
    try:
        check("again online", subscriber.wait_for(f"{PREFIX}/availability",
                                                  lambda m: m.payload == "online") is not None)
        since = subscriber.count()
        os.kill(int(program.ask("pid")), signal.SIGKILL)
        offline = subscriber.wait_for(f"{PREFIX}/availability",
                                      lambda m: m.payload == "offline", since=since, seconds=10)
        check("kill -9: offline from the broker (the will)", offline is not None,
              str(subscriber.messages()))
        late = Subscriber(broker, [f"{PREFIX}/availability"])
        kept = late.wait_for(f"{PREFIX}/availability", seconds=5)
        check("... retained for a later subscriber", kept is not None and kept.retained and
              kept.payload == "offline", str(kept))
        late.stop()
    finally:
        program.end()
        subscriber.stop()


def password_refused(broker):
    work = tempfile.mkdtemp()
    readable = os.path.join(work, "readable")
    with open(readable, "w") as out:
        out.write("secret\n")
    os.chmod(readable, 0o644)
    for name, path, said in [("missing", os.path.join(work, "none"), "nejde přečíst"),
                             ("readable by others", readable, "mohou číst i jiní")]:
        program = serve(broker, "--mqtt-user", "lab", "--mqtt-password-file", path)
        try:
            check(f"a password file {name}: exit 2",
                  eventually(lambda: program.ask("status") == "exited 2", 10))
            check(f"... told ({name})", any(line.startswith("zdroj-ctl: --mqtt-password-file:")
                                            and said in line for line in program.stderr()),
                  str(program.stderr()))
            check(f"... the supply untouched ({name})",
                  program.ask("claims") == "claims 0 releases 0" and
                  bytes_of(program.ask("written")) == "")
        finally:
            program.end()


broker = Broker()
try:
    published(broker)
    killed(broker)
    password_refused(broker)
finally:
    broker.stop()
finish()
