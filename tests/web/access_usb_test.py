#!/usr/bin/python3
"""access_usb_test.py EMULATED_SUPPLY ZDROJ_CTL: the owner's lock and the watchdog of zdroj-ctl
serve --watchdog 2 on the supply's FT232R emulated on USB, the wire read from the chip. An SCPI
owner: a second SCPI client and the page are refused (the page with HTTP 409 naming the owner)
and nothing of theirs reaches the wire; the page's state and /metrics name the owner. A chatty
SCPI client keeps the watchdog from firing for 10 s. Silent SCPI clients and the page's settings
(which do not feed it): 0 V / 0 A on the wire within the delay and one setting, the questionable
bit, one line on standard error, every setting refused (SCPI -203, the page 409) until
OUTP:PROT:CLE. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import re
import sys
import time

from web_support import (EmulatedSupplyProgram, ScpiConnection, bytes_of, check, eventually,
                         finish, get, post_setting)

tool, ctl = sys.argv[1], sys.argv[2]
DELAY = 2.0
SETTING = 0.2  # a setting's exchange: two bytes, each with its 100 ms wait
program = EmulatedSupplyProgram([tool, ctl, "serve", "--watchdog", "2", "--listen",
                                 "127.0.0.1:0", "--http", "127.0.0.1:0"])
ask = program.ask


def metric(port, name):
    text = get("127.0.0.1", port, "/metrics")[1].decode()
    found = re.search(r"^" + re.escape(name) + r" (\S+)$", text, re.M)
    return found.group(1) if found else None


def locked(http, scpi):
    owner, other = ScpiConnection(scpi), ScpiConnection(scpi)
    check("the owner gets the lock", owner.ask("SYST:LOCK?") == "1")
    name = owner.ask("SYST:LOCK:OWN?").strip('"')
    check(f"the owner set 12 V / 1 A ({name})", owner.ask("APPL 12,1;*OPC?") == "1")
    check("its one exchange on the wire", bytes_of(ask("written")) == "78 64")

    check("another SCPI client is refused the lock", other.ask("SYST:LOCK?") == "0")
    answer = other.ask("APPL 5,0.5;*OPC?;:SYST:ERR?")
    check(f"its setting refused with -203 naming the owner ({answer})",
          answer == f'1;-203,"Command protected; held by {name}"')
    status, body = post_setting("127.0.0.1", http, "5", "0.5")
    check(f"the page is refused with 409 naming the owner ({status} {body})",
          status == 409 and body["result"] == "refused" and name in body["message"])
    check("nothing of theirs on the wire", bytes_of(ask("written")) == "")
    page = get("127.0.0.1", http, "/")[1].decode()
    check("the page's state names the owner", f'"lockOwner":"{name}"' in page)
    check("/metrics: held", metric(http, "zdroj_lock_held") == "1")
    check("/metrics: the owner as a label",
          metric(http, f'zdroj_lock_owner_info{{owner="{name}"}}') == "1")
    check("reading stays open", other.ask("APPL?") == "12.0,1.00")

    owner.close()
    check("the owner gone, the lock is free",
          eventually(lambda: other.ask("SYST:LOCK:OWN?") == "NONE", 5))
    check("/metrics: not held", metric(http, "zdroj_lock_held") == "0")
    other.close()


def chatty(scpi):
    client = ScpiConnection(scpi)
    start = time.monotonic()
    answers = 0
    while time.monotonic() - start < 10 and answers < 40:
        if client.ask("*IDN?").startswith("zdroj,"):
            answers += 1
        time.sleep(DELAY / 4)
    check(f"a chatty client ({answers} queries in 10 s): no trip",
          client.ask("STAT:QUES:COND?;:OUTP:PROT:WDOG?") == "0;1")
    check("and nothing on the wire", bytes_of(ask("written")) == "")
    return client


def silent(http, client):
    # Timed on the chip's clock: from the last setting's first byte, which went out as its line
    # came (the wire was free), to the first byte of 0 V / 0 A. The line fed the watchdog as it
    # was read, a little before its first byte reached the chip: hence the slack below the delay.
    check("a last setting", client.ask("APPL 10,0.8;*OPC?") == "1")
    quiet_since = time.monotonic()
    timed = ask("written").split()
    check(f"on the wire ({timed})", [bytes_of(b) for b in timed] == ["64", "50"])
    # The page's settings meanwhile: made, and no feed of the watchdog.
    pages = []
    for after in (0.2, 0.8):
        time.sleep(max(0.0, quiet_since + after - time.monotonic()))
        pages.append(post_setting("127.0.0.1", http, "5", "1")[0])
    check(f"the page's settings made meanwhile ({pages})", pages == [200, 200])
    deadline = quiet_since + DELAY + 3
    while time.monotonic() < deadline and [bytes_of(b) for b in timed[-2:]] != ["00", "00"]:
        timed += ask("written").split()
        time.sleep(0.05)
    wire = " ".join(bytes_of(b) for b in timed)
    check(f"the page's two, then 0 V / 0 A on the wire ({wire})",
          wire == "64 50 32 64 32 64 00 00")
    if wire == "64 50 32 64 32 64 00 00":
        after = (int(timed[-2].split("@")[1]) - int(timed[0].split("@")[1])) / 1000
        check(f"0 V / 0 A {after:.3f} s after the last SCPI line, within the delay and a setting",
              DELAY - 0.05 <= after <= DELAY + SETTING + 0.05)
    check("one line on standard error", eventually(lambda: sum(
        "hlídací časovač" in line for line in program.stderr()) == 1, 5), str(program.stderr()))

    answer = client.ask("STAT:QUES:COND?;EVEN?")
    check(f"questionable bit 10 and its event ({answer})", answer == "1024;1024")
    check("0 V / 0 A programmed once its echo came",
          eventually(lambda: client.ask("APPL?") == "0.0,0.00", 2))
    answer = client.ask("VOLT 5;*OPC?;:SYST:ERR?")
    check(f"an SCPI setting refused ({answer})",
          answer == '1;-203,"Command protected; watchdog tripped, OUTP:PROT:CLE"')
    status, body = post_setting("127.0.0.1", http, "5", "1")
    check(f"the page's refused with 409 ({status})", status == 409 and
          "Hlídací časovač" in body["message"])
    check("nothing on the wire while latched", bytes_of(ask("written")) == "")
    check("/metrics: tripped once", metric(http, "zdroj_watchdog_tripped") == "1" and
          metric(http, "zdroj_watchdog_trips_total") == "1")
    check('the page\'s state: tripped', '"tripped":true' in get("127.0.0.1", http, "/")[1].decode())

    answer = client.ask("OUTP:PROT:CLE;:STAT:QUES:COND?;:VOLT 5;*OPC?;:SYST:ERR?")
    check(f"cleared: settings made again ({answer})", answer == '0;1;0,"No error"')
    check("on the wire", bytes_of(ask("written")) == "32 00")
    check("disarmed", client.ask("OUTP:PROT:WDOG OFF;WDOG?") == "0")
    client.close()


try:
    http, scpi = program.http_port(), program.scpi_port()
    check("serve told its ports", http is not None and scpi is not None, str(program.stderr()))
    # The services listen before the supply is opened: the start-up may still be under way.
    startup = []
    check("start-up bytes F1 00", eventually(
        lambda: startup.append(bytes_of(ask("written"))) or " ".join(filter(None, startup)) ==
        "F1 00", 10), str(startup))
    if http and scpi:
        locked(http, scpi)
        silent(http, chatty(scpi))
finally:
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
