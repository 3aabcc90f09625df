#!/usr/bin/python3
"""web_access_page_test.py ZDROJ_CTL: the owner's lock and the watchdog as headless Chromium shows
them on the page of `zdroj-ctl serve --demo --http`: who holds the supply, the refusal of the
page's setting naming the owner, and the watchdog's trip, each without a reload."""
import socket
import sys

from web_support import Program, browser, check, eventually, finish, set_on_page, shows, text_of

program = Program([sys.argv[1], "serve", "--demo", "--listen", "127.0.0.1:0",
                   "--http", "127.0.0.1:0"])
page = None
try:
    http, port = program.http_port(), program.scpi_port()
    check("serve told both ports", http is not None and port is not None, str(program.stderr()))
    page = browser("cs-CZ")
    page.get(f"http://127.0.0.1:{http}/")
    check("connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)
    check("nobody holds it: nothing said", not page.find_element("id", "access").is_displayed())

    owner = socket.create_connection(("127.0.0.1", port), timeout=5)
    owner.sendall(b"SYST:LOCK?;LOCK:OWN?\n")
    answer = owner.recv(4096).decode().strip()
    name = answer.split(";", 1)[1].strip('"')
    check(f"an SCPI owner ({answer})", answer.startswith("1;"))
    check("the page says who holds it",
          shows(page, "access", f"Zdroj drží {name}; ostatní ho jen čtou.") is True,
          text_of(page, "access"))
    set_on_page(page, "5", "1")
    refused = f"Zdroj teď drží {name}; nastavit ho smí jen on, dokud ho neuvolní."
    check("the page's setting refused, naming the owner",
          shows(page, "setting-result", refused) is True, text_of(page, "setting-result"))

    owner.sendall(b"SYST:LOCK:REL;:OUTP:PROT:WDOG:DEL 2;:OUTP:PROT:WDOG ON\n")
    check("the watchdog armed shown", shows(
        page, "access", "Hlídací časovač: zdroj se vypne po 2 s bez zprávy od klienta SCPI.",
        seconds=5) is True, text_of(page, "access"))
    check("its trip shown", shows(
        page, "access", "Hlídací časovač vypnul zdroj (0 V, 0 A); nastavit jde až po "
        "OUTP:PROT:CLE.", seconds=5) is True, text_of(page, "access"))
    set_on_page(page, "5", "1")
    check("the page's setting refused after the trip, with the reason", eventually(
        lambda: text_of(page, "setting-result").startswith(
            "Hlídací časovač vypnul zdroj (0 V, 0 A)"), 5), text_of(page, "setting-result"))
    owner.close()
finally:
    if page is not None:
        page.quit()
    code = program.stop()
check(f"serve ends with 0 ({code})", code == 0)
finish()
