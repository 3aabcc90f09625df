#!/usr/bin/python3
"""web_input_test.py EMULATED_SUPPLY ZDROJ_CTL: the page of zdroj-ctl serve --http on the
supply's FT232R emulated on USB, in an en-US Chromium (whose number parsing would read "1,5" as
15): the fields read as zdroj-ctl reads its arguments, with either decimal mark, and anything else
refused with zdroj-ctl's reason before a byte reaches the wire; the form at the programmed values;
the answered polls' beats on the stream and in /metrics; the service stopped (SIGSTOP) said as an
unknown state and the page live again after SIGCONT; a network gone silent under the page's stream
(a proxy that stops passing its bytes) left for a new stream; the service killed and started
again on the same port found again without a reload. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import re
import signal
import socket
import sys
import threading
import time

from web_support import (EmulatedSupplyProgram, EventStream, browser, bytes_of, check, eventually,
                         finish, get, post_setting, scpi, set_on_page, shows, text_of)

tool, ctl = sys.argv[1], sys.argv[2]


def serve(http_port=0):
    return EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                  "127.0.0.1:0", "--http", f"127.0.0.1:{http_port}"])


def fields(page):
    return page.execute_script(
        "return ['voltage', 'current'].map((id) => document.getElementById(id).value)")


def last_poll(http):
    text = get("127.0.0.1", http, "/metrics")[1].decode()
    match = re.search(r"^zdroj_last_poll_timestamp_seconds (\S+)$", text, re.M)
    return float(match.group(1)) if match else None


class SilencingProxy:
    """A TCP proxy from `address`:`port` to 127.0.0.1:`port`. silence() makes the connections
    open now carry nothing more either way while they stay open, as a dropped network leaves
    them; later ones pass."""

    def __init__(self, address, port):
        self.target = port
        self.listener = socket.create_server((address, port))
        self.generation = 0  # connections of an older generation are silenced
        self.open = []
        threading.Thread(target=self._accept, daemon=True).start()

    def silence(self):
        self.generation += 1

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
                server = socket.create_connection(("127.0.0.1", self.target), timeout=5)
            except OSError:
                return
            self.open += [client, server]
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(source, sink, self.generation),
                                 daemon=True).start()

    def _pump(self, source, sink, generation):
        source.settimeout(0.2)
        while True:
            try:
                data = source.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            if generation == self.generation:
                try:
                    sink.sendall(data)
                except OSError:
                    return

    def close(self):
        for connection in [self.listener] + self.open:
            connection.close()


CONNECTED = "Spojeno, zdroj hlídán."
program = serve()
page = None
try:
    http = program.http_port()
    port = program.scpi_port()
    check("serve told its ports", http is not None and port is not None, str(program.stderr()))
    page = browser("en-US")
    page.get(f"http://127.0.0.1:{http}/")
    check("connected", shows(page, "connection", CONNECTED) is True)
    check("the fields are text, not the browser's numbers",
          page.execute_script("return ['voltage', 'current'].map("
                              "(id) => document.getElementById(id).type)") == ["text", "text"])
    ask = program.ask
    check("start-up bytes F1 00", bytes_of(ask("written")) == "F1 00")

    # The form follows the programmed values, set elsewhere, until the user edits a field.
    check("an SCPI setting", scpi(port, "APPL 7,0.5;*OPC?") == "1")
    check("the form at the programmed values",
          eventually(lambda: fields(page) == ["7,0", "0,50"]), str(fields(page)))
    ask("written")
    page.find_element("id", "voltage").send_keys("3")
    check("another SCPI setting", scpi(port, "APPL 8,0.5;*OPC?") == "1")
    check("the programmed values shown", shows(page, "programmed-voltage", "08.0") is True)
    check("... but the edited form kept", fields(page) == ["7,03", "0,50"], str(fields(page)))
    ask("written")

    # Either decimal mark: 1,5 V and 0,5 A, one exchange, codes 15 and 50.
    for typed in ("1,5", "1.5"):
        set_on_page(page, typed, "0,5")
        check(f"{typed}: the answer says what was set",
              shows(page, "setting-result", "Nastaveno: 1,5 V, proudová pojistka 0,50 A") is True,
              text_of(page, "setting-result"))
        written = bytes_of(ask("written"))
        check(f"{typed}: one exchange, 0F 32 ({written})", written == "0F 32")
    check("the form follows again after the setting",
          eventually(lambda: fields(page) == ["1,5", "0,50"]), str(fields(page)))

    # Anything else is refused with zdroj-ctl's words, and nothing reaches the wire.
    for volts, amperes, reason in (
            ("12,34", "0,5", "Napětí „12,34“ není násobkem 0,1 V."),
            ("1,5,0", "0,5", "Napětí „1,5,0“ není číslo."),
            ("1e1", "0,5", "Napětí „1e1“ není číslo."),
            ("", "0,5", "Napětí „“ není číslo."),
            ("25", "0,5", "Napětí „25“ je mimo rozsah 0 až 24,0 V."),
            ("-1", "0,5", "Napětí „-1“ je mimo rozsah 0 až 24,0 V."),
            ("+1", "0,5", "Napětí „+1“ není číslo."),
            (" 1", "0,5", "Napětí „ 1“ není číslo."),
            ("1", "0,005", "Proudová pojistka „0,005“ není násobkem 0,01 A."),
            ("1", "2.5", "Proudová pojistka „2.5“ je mimo rozsah 0 až 2,00 A.")):
        set_on_page(page, volts, amperes)
        check(f"'{volts}' V, '{amperes}' A refused: {reason}",
              shows(page, "setting-result", reason) is True and
              page.find_element("id", "setting-result").get_attribute("class") == "bad",
              text_of(page, "setting-result"))
    # The service's reading is the one that counts: a client that skips the page hears the same.
    status, answer = post_setting("127.0.0.1", http, "1,5,0", "0,5")
    check("posted directly: 400 with the reason",
          status == 400 and answer["message"] == "Napětí „1,5,0“ není číslo.",
          f"{status} {answer}")
    # A machine may send numbers: each is read as the shortest text that is it, never rounded.
    status, answer = post_setting("127.0.0.1", http, 12.299999, 0.5)
    check("the number 12.299999: 400, not a step",
          status == 400 and answer["message"] == "Napětí „12.299999“ není násobkem 0,1 V.",
          f"{status} {answer}")
    written = bytes_of(ask("written"))
    check(f"nothing of the refused reached the wire ({written!r})", written == "")
    status, answer = post_setting("127.0.0.1", http, 1.5, 0.5)
    check("the numbers 1.5 and 0.5: set",
          status == 200 and answer["message"] == "Nastaveno: 1,5 V, proudová pojistka 0,50 A",
          f"{status} {answer}")
    written = bytes_of(ask("written"))
    check(f"... one exchange, 0F 32 ({written})", written == "0F 32")
    check("the programmed values stay", text_of(page, "programmed-voltage") == "01.5")

    # Every answered poll reaches the stream: beats at least once a second, with the poll's
    # time moving on; /metrics tells the same time.
    stream = EventStream("127.0.0.1", http)
    stream.history()
    stream.message()  # the state
    beats = []
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        message = stream.message(1)
        if message is None:
            break
        if message.get("type") == "beat":
            beats.append((time.monotonic(), message["lastPoll"]))
    stream.close()
    gaps = [b[0] - a[0] for a, b in zip(beats, beats[1:])]
    check(f"beats all the while ({len(beats)}, the longest gap {max(gaps or [9]):.2f} s)",
          len(beats) >= 3 and max(gaps) < 1 and
          all(a[1] < b[1] for a, b in zip(beats, beats[1:])))
    # ... and the page, where nothing changes, stays live on them, on the stream it has.
    streams = "return window.zdrojPage.streamsOpened()"
    opened = page.execute_script(streams)
    shown = set()
    deadline = time.monotonic() + 2.5
    while time.monotonic() < deadline:
        shown.add(text_of(page, "connection"))
        time.sleep(0.1)
    check(f"nothing changing: the page live throughout ({shown})", shown == {CONNECTED})
    check("... on one stream", page.execute_script(streams) == opened,
          f"{opened} then {page.execute_script(streams)}")
    first = last_poll(http)
    check(f"/metrics: the last poll's time is now ({first} at {time.time():.3f})",
          first is not None and abs(first - time.time()) < 2)
    check("... and it moves on", eventually(lambda: last_poll(http) > first, 2))

    # The service stopped: within 1,5 s the page says that it knows nothing, grey and without
    # numbers; after SIGCONT live again within 2 s, not reloaded.
    page.execute_script("window.notReloaded = true;")
    pid = int(ask("pid"))
    os.kill(pid, signal.SIGSTOP)
    try:
        stopped = time.monotonic()
        check("stopped: the state unknown within 1,5 s",
              eventually(lambda: (text_of(page, "connection") or "").startswith("Stav neznámý"),
                         1.5), text_of(page, "connection"))
        check("stopped: no numbers, no fuse",
              text_of(page, "programmed-voltage") == "—" and
              text_of(page, "reported-voltage") == "—" and
              text_of(page, "fuse-text") == "neznámá")
        check("stopped: the line grey",
              page.find_element("id", "connection").get_attribute("class") == "stale")
        check("stopped: the button off", not page.find_element("id", "set").is_enabled())
        time.sleep(max(0.0, stopped + 3 - time.monotonic()))
        check("stopped: the age of the last news told",
              re.search(r"bez zpráv [23] s", text_of(page, "connection") or ""),
              text_of(page, "connection"))
    finally:
        os.kill(pid, signal.SIGCONT)
    check("SIGCONT: live again within 2 s", shows(page, "connection", CONNECTED, 2) is True,
          text_of(page, "connection"))
    check("... with the state", shows(page, "programmed-voltage", "01.5") is True and
          text_of(page, "fuse-text") == "drží", text_of(page, "programmed-voltage"))
    check("... not reloaded", page.execute_script("return window.notReloaded") is True)
    set_on_page(page, "2", "0,5")
    check("a setting after the stop",
          shows(page, "setting-result", "Nastaveno: 2,0 V, proudová pojistka 0,50 A") is True,
          text_of(page, "setting-result"))

    # The network goes silent under the stream, the service still there: the browser never hears
    # of it; the page does, and goes on over a new stream. The service takes only its own names
    # and port, so a second browser reaches "localhost" on that port through the proxy.
    proxy = SilencingProxy("127.0.0.2", http)
    far = browser("en-US", arguments=["--host-resolver-rules=MAP localhost 127.0.0.2"])
    try:
        far.get(f"http://localhost:{http}/")
        far.execute_script("window.notReloaded = true;")
        check("through the proxy: connected", shows(far, "connection", CONNECTED) is True,
              text_of(far, "connection"))
        proxy.silence()
        check("silenced: the state unknown within 1,5 s",
              eventually(lambda: (text_of(far, "connection") or "").startswith("Stav neznámý"),
                         1.5), text_of(far, "connection"))
        # A new stream may first go over one of the page's idle kept-alive connections, as
        # silent as the old stream: one more second each.
        check("... and live again over a new stream",
              shows(far, "connection", CONNECTED, 8) is True, text_of(far, "connection"))
        check("... not reloaded", far.execute_script("return window.notReloaded") is True)
        ask("values 20 50")
        check("... the news on the new stream", shows(far, "reported-voltage", "02.0") is True,
              text_of(far, "reported-voltage"))
    finally:
        far.quit()
        proxy.close()

    # Killed, so that it says goodbye to nobody; started again on the same port: found again.
    os.kill(pid, signal.SIGKILL)
    check("killed", eventually(lambda: ask("status").startswith("exited")))
    program.end()
    program = serve(http)
    check("serve again on the same port", program.http_port() == http, str(program.stderr()))
    check("the page back within 5 s", shows(page, "connection", CONNECTED, 5) is True,
          text_of(page, "connection"))
    check("... not reloaded", page.execute_script("return window.notReloaded") is True)
    set_on_page(page, "3", "0,5")
    check("a setting to the new program",
          shows(page, "setting-result", "Nastaveno: 3,0 V, proudová pojistka 0,50 A") is True,
          text_of(page, "setting-result"))
finally:
    if page is not None:
        page.quit()
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
