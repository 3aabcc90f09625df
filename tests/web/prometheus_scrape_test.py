#!/usr/bin/python3
"""prometheus_scrape_test.py ZDROJ_CTL RULES: Debian's Prometheus scrapes zdroj-ctl serve --demo
--http every second, on loopback, with a data folder of its own. Through Prometheus's HTTP API the
test sees zdroj_up 1, a fuse trip made over SCPI counted and the README's alert for it firing,
and the setpoint of that setting; the last answered poll recent, and the program stopped
(SIGSTOP) taken up by the README's other alert; promtool finds nothing to lint in the program's own /metrics,
which counts a page on the event stream.
/lxi/identification, read by Python's XML parser, names the instrument and a SCPI resource that
PyVISA opens and that answers *IDN?. Every wait is bounded."""
import os
import re
import signal
import subprocess
import sys
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scpi"))
from scpi_support import Server, ask, check, eventually, finish  # noqa: E402
from web_support import EventStream  # noqa: E402
from prometheus_support import Prometheus  # noqa: E402

PAGE = re.compile(r"stránka naslouchá na http://127\.0\.0\.1:(\d+)/$")


def get(url, seconds=5):
    with urllib.request.urlopen(url, timeout=seconds) as answer:
        return answer.status, answer.headers.get("Content-Type"), answer.read()


def page_port(server):
    def found():
        for line in server.stderr():
            match = PAGE.search(line)
            if match:
                return int(match.group(1))
        return None
    return eventually(found, 20)


class Scraper(Prometheus):
    """Prometheus scraping one target every second, with the README's alerts."""

    def __init__(self, target_port, rules):
        with open(rules) as source:
            rules_text = source.read()
        super().__init__("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                         "rule_files:\n  - rules.yml\n"
                         "scrape_configs:\n  - job_name: zdroj\n    static_configs:\n"
                         f"      - targets: ['127.0.0.1:{target_port}']\n",
                         {"rules.yml": rules_text})

    def query(self, expression):
        """The instant vector's values as strings, [] for none; None when the API failed."""
        samples = self.samples(expression)
        return None if samples is None else [sample["value"][1] for sample in samples]

    def shows(self, expression, values, seconds=30):
        return eventually(lambda: self.query(expression) == values, seconds, 0.25)


def main():
    program, rules = sys.argv[1], sys.argv[2]
    server = Server([program, "serve", "--demo", "--listen", "127.0.0.1:0",
                     "--http", "127.0.0.1:0"])
    prometheus = None
    try:
        scpi_port = server.port()
        http_port = page_port(server)
        check("serve told its SCPI and HTTP ports", scpi_port and http_port, str(server.stderr()))
        if not (scpi_port and http_port):
            return

        status, kind, text = get(f"http://127.0.0.1:{http_port}/metrics")
        check(f"/metrics answers 200 in the text format ({kind})",
              status == 200 and kind.startswith("text/plain; version=0.0.4"))
        lint = subprocess.run(["promtool", "check", "metrics"], input=text,
                              capture_output=True, timeout=30)
        check("promtool check metrics finds nothing", lint.returncode == 0
              and not (lint.stdout + lint.stderr).strip(), (lint.stdout + lint.stderr).decode())

        page = EventStream("127.0.0.1", http_port)
        page.history()
        text = get(f"http://127.0.0.1:{http_port}/metrics")[2]
        check("a page on the event stream counted: zdroj_http_pages 1",
              b"\nzdroj_http_pages 1\n" in text)
        page.close()

        status, kind, xml = get(f"http://127.0.0.1:{http_port}/lxi/identification")
        root = ElementTree.fromstring(xml)
        fields = {element.tag: (element.text or "") for element in root.iter()}
        check(f"/lxi/identification is XML ({kind})", status == 200 and "xml" in kind)
        check("it names the instrument",
              (fields.get("Manufacturer"), fields.get("Model"), fields.get("SerialNumber"),
               fields.get("FirmwareRevision")) == ("zdroj", "Zdroj 0-24V 0-2A", "0", "0.1.0"),
              str(fields))
        resource = fields.get("InstrumentAddressString", "")
        check(f"it names the SCPI socket ({resource})",
              resource == f"TCPIP::127.0.0.1::{scpi_port}::SOCKET")
        client = pyvisa.ResourceManager("@py").open_resource(
            resource, read_termination="\n", write_termination="\n", timeout=3000)
        check("PyVISA opens that resource and gets *IDN?",
              ask(client, "*IDN?") == "zdroj,Zdroj 0-24V 0-2A,0,0.1.0")

        prometheus = Scraper(http_port, rules)
        check("prometheus is ready", eventually(prometheus.ready, 30, 0.25))
        check("prometheus scrapes the program: up 1", prometheus.shows('up{job="zdroj"}', ["1"]))
        check("zdroj_up 1", prometheus.shows("zdroj_up", ["1"]))
        check("no trip yet", prometheus.shows("zdroj_fuse_trips_total", ["0"]))

        # 12 V into the demo's 10 ohm load with a 1 A fuse draws 1.2 A: the fuse trips.
        check("the setting over SCPI confirmed", ask(client, "APPL 12,1;*OPC?") == "1")
        check("the trip counted", prometheus.shows("zdroj_fuse_trips_total", ["1"]))
        check("the fuse tripped", prometheus.shows("zdroj_fuse_tripped", ["1"]))
        check("the setpoint 12 V", prometheus.shows("zdroj_voltage_setpoint_volts", ["12"]))
        check("the current limit 1 A", prometheus.shows("zdroj_current_limit_amperes", ["1"]))
        check("the README's alert fires",
              prometheus.shows('ALERTS{alertname="ZdrojFuseTripped",alertstate="firing"}',
                               ["1"]))
        check("the reported voltage 0 while tripped",
              prometheus.shows("zdroj_reported_voltage_volts", ["0"]))
        check("a setting within the fuse confirmed", ask(client, "APPL 5,1;*OPC?") == "1")
        check("the fuse holds again", prometheus.shows("zdroj_fuse_tripped", ["0"]))
        check("the trip still counted once", prometheus.query("zdroj_fuse_trips_total") == ["1"])
        check("two settings counted", prometheus.shows("zdroj_settings_total", ["2"]))
        client.close()

        # Silence: the last answered poll is recent while the program runs; stopped, the
        # README's other alert takes it up (pending for its minute), and lets go once it runs.
        check("the last poll within 5 s",
              prometheus.shows("time() - zdroj_last_poll_timestamp_seconds < bool 5", ["1"]))
        down = 'ALERTS{alertname="ZdrojDown"}'
        check("no ZdrojDown while it runs", prometheus.query(down) == [])
        server.process.send_signal(signal.SIGSTOP)
        try:
            check("stopped: ZdrojDown pending", prometheus.shows(
                'ALERTS{alertname="ZdrojDown",alertstate="pending"}', ["1"], 15))
        finally:
            server.process.send_signal(signal.SIGCONT)
        check("running again: ZdrojDown gone", prometheus.shows(down, [], 15))
    finally:
        if prometheus:
            log = prometheus.stop()
            check("prometheus logged no error", " level=error " not in log,
                  "\n".join(line for line in log.splitlines() if "level=error" in line))
    code = server.stop()
    check(f"serve ends with 0 on SIGTERM ({code})", code == 0)
    check("no sanitizer report", not any("Sanitizer" in line or "runtime error:" in line
                                         for line in server.stderr()), str(server.stderr()))


main()
finish()
