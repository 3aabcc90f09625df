#!/usr/bin/python3
"""windows_page_check.py NAME HTTP_PORT SCPI_PORT CHART_JS: a Windows program under wine that
serves the page on 127.0.0.1:HTTP_PORT and SCPI on SCPI_PORT, seen from Linux: /metrics and
/lxi/identification as machines read them, the chart library the program carries (the same bytes
as CHART_JS, Debian's file it was built from), and the page in headless Chromium with a setting
made on it and a trip pushed to it. NAME prefixes each check."""
import json
import os
import re
import socket
import sys
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
from web_support import browser, check, eventually, finish, scpi, set_on_page, shows, text_of  # noqa: E402

name, http, port, chart_js = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
base = f"http://127.0.0.1:{http}"


def get(path):
    """(status, content type, body); plain, as no Accept-Encoding is sent."""
    try:
        with urllib.request.urlopen(base + path, timeout=30) as response:
            return response.status, response.headers.get("Content-Type", ""), response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type", ""), error.read()


def metric(text, series):
    for line in text.splitlines():
        if line.startswith(series + " "):
            return line.split(" ", 1)[1]
    return None


status, kind, body = get("/metrics")
metrics = body.decode()
check(f"{name}: /metrics in Prometheus's text format ({status} {kind})",
      status == 200 and kind.startswith("text/plain; version=0.0.4"))
check(f"{name}: /metrics: the supply is held", metric(metrics, "zdroj_up") == "1", metrics)
check(f"{name}: /metrics: the demo's serial and the version",
      metric(metrics, 'zdroj_info{serial="",version="0.1.0"}') == "1", metrics)

status, kind, body = get("/lxi/identification")
check(f"{name}: /lxi/identification is XML ({status} {kind})", status == 200 and "xml" in kind)
try:
    device = ElementTree.fromstring(body)
except ElementTree.ParseError as error:
    device = ElementTree.Element("unreadable")
    check(f"{name}: /lxi/identification parses", False, str(error))
check(f"{name}: the model ({device.findtext('Model')})",
      device.findtext("Model") == "Zdroj 0-24V 0-2A")
resource = device.findtext("Interface/InstrumentAddressString")
check(f"{name}: the SCPI socket's resource ({resource})",
      resource == f"TCPIP::127.0.0.1::{port}::SOCKET")

# A Windows PC has no dygraphs of its own: the program serves the copy it was built with.
for path, shipped in (("/dygraph.min.js", chart_js),
                      ("/dygraph.min.css", chart_js[:-len(".js")] + ".css")):
    status, kind, body = get(path)
    with open(shipped, "rb") as file:
        check(f"{name}: {path} is Debian's file ({status}, {len(body)} bytes)",
              status == 200 and body == file.read())


def first_event():
    """(head, first data line's object) of /events, read as a browser's EventSource reads it."""
    with socket.create_connection(("127.0.0.1", http), timeout=10) as connection:
        connection.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{http}\r\n"
                           "Accept: text/event-stream\r\n\r\n".encode())
        data = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            head, _, stream = data.partition(b"\r\n\r\n")
            line = re.search(rb"^data: (.*)\n", stream, re.M)
            if line:
                try:
                    return head.decode("latin-1"), json.loads(line.group(1))
                except ValueError:
                    return head.decode("latin-1"), None
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    return data.partition(b"\r\n\r\n")[0].decode("latin-1"), None


# The page's pushes: an event stream, as on Linux.
head, event = first_event()
check(f"{name}: /events is an event stream ({head.splitlines()[:1]})",
      "text/event-stream" in head.lower())
check(f"{name}: its first message ({str(event)[:80]})",
      isinstance(event, dict) and event.get("type") in ("state", "history"))

page = browser("cs-CZ")
try:
    page.get(base + "/")
    check(f"{name}: the page is Czech ({page.title})",
          page.title == "Laboratorní zdroj 0-24V a 0-2A")
    check(f"{name}: connected", shows(page, "connection", "Spojeno, zdroj hlídán.", 30) is True,
          text_of(page, "connection"))
    check(f"{name}: the plot is drawn with the chart library",
          page.execute_script("return typeof Dygraph") == "function" and
          not page.find_element("id", "plot-missing").is_displayed())

    set_on_page(page, "12.3", "1.5")
    check(f"{name}: the page's setting confirmed",
          shows(page, "setting-result", "Nastaveno: 12,3 V, proudová pojistka 1,50 A", 30) is True,
          text_of(page, "setting-result"))
    check(f"{name}: the setting reached the supply", scpi(port, "VOLT?;CURR?", 10) == "12.3;1.50")
    check(f"{name}: /metrics follows the setting", eventually(
        lambda: metric(get("/metrics")[2].decode(), "zdroj_voltage_setpoint_volts") == "12.3",
        10, 0.2))

    # 12 V into the demo's 10 ohm with a 1 A fuse trips it: the page hears of it unasked.
    check(f"{name}: a trip set over SCPI", scpi(port, "APPL 12,1;*OPC?", 10) == "1")
    check(f"{name}: the trip pushed to the page", shows(page, "fuse-text", "vypadla", 30) is True,
          text_of(page, "fuse-text"))
    check(f"{name}: the light turned red",
          page.find_element("id", "fuse-light").get_attribute("class") == "light tripped")
finally:
    page.quit()
finish()
