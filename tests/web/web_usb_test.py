#!/usr/bin/python3
"""web_usb_test.py EMULATED_SUPPLY ZDROJ_CTL: the page of zdroj-ctl serve --http on the supply's
FT232R emulated on USB, in headless Chromium: the serial and the state, a setting from the page
as one exchange on the wire, the actual values, CTS turning the light red and back, a wrong echo
as "Chyba komunikace", the cable pulled said on the page while serve waits for it, and the page
live again once it is put back. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import sys

from web_support import (EmulatedSupplyProgram, browser, bytes_of, check, eventually, finish,
                         set_on_page, shows, text_of)

tool, ctl = sys.argv[1], sys.argv[2]
program = EmulatedSupplyProgram([tool, "--supplies", "ZD7", ctl, "serve", "--listen",
                                 "127.0.0.1:0", "--http", "127.0.0.1:0"])

ask = program.ask


page = None
try:
    http = program.http_port()
    check("serve told its page's port", http is not None, str(program.stderr()))
    page = browser("cs-CZ")
    page.get(f"http://127.0.0.1:{http}/")
    check("connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)
    check("the supply's serial", shows(page, "serial", "Sériové číslo zdroje: ZD7") is True)
    check("the fuse holds", shows(page, "fuse-text", "drží") is True)
    check("start-up bytes F1 00", bytes_of(ask("written")) == "F1 00")

    set_on_page(page, "12", "0.5")
    check("the page's setting confirmed",
          shows(page, "setting-result", "Nastaveno: 12,0 V, proudová pojistka 0,50 A") is True,
          text_of(page, "setting-result"))
    written = ask("written")
    check(f"one exchange on the wire: 78 32 ({written})", bytes_of(written) == "78 32")
    check("programmed 12,0 V", shows(page, "programmed-voltage", "12,0") is True)

    ask("values 118 50")
    check("the values the supply reports: 11,8 V", shows(page, "reported-voltage", "11,8") is True)
    check("the programmed values stay", text_of(page, "programmed-voltage") == "12,0")

    ask("fuse tripped")
    check("CTS: the fuse vypadla", shows(page, "fuse-text", "vypadla") is True)
    check("CTS: the light red",
          page.find_element("id", "fuse-light").get_attribute("class") == "light tripped")
    ask("fuse holds")
    check("CTS off: drží again", shows(page, "fuse-text", "drží") is True)

    ask("reply wrong")
    set_on_page(page, "5", "1")
    check("a wrong echo: Chyba komunikace", shows(page, "setting-result", "Chyba komunikace") is True,
          text_of(page, "setting-result"))
    check("a wrong echo: the programmed values stay", text_of(page, "programmed-voltage") == "12,0")
    ask("reply echo")

    ask("unplug")
    check("the loss said on the page",
          shows(page, "connection", "zdroj odpojen, čekám na něj") is True,
          text_of(page, "connection"))
    check("no readouts stay", text_of(page, "reported-voltage") == "—" and
          text_of(page, "programmed-voltage") == "—" and text_of(page, "fuse-text") == "neznámá")
    check("the button is off", not page.find_element("id", "set").is_enabled())
    check("serve waits for the supply", ask("status") == "running")
    ask("written")
    ask("plug")
    check("plugged back: connected again", shows(page, "connection", "Spojeno, zdroj hlídán.") is True,
          text_of(page, "connection"))
    check("... the values unknown until the supply reports",
          text_of(page, "reported-voltage") == "—" and text_of(page, "programmed-voltage") == "—")
    check("... nothing sent but the start-up", bytes_of(ask("written")) == "F1 00")
    set_on_page(page, "7", "0.25")
    check("... a setting from the page confirmed",
          shows(page, "setting-result", "Nastaveno: 7,0 V, proudová pojistka 0,25 A") is True,
          text_of(page, "setting-result"))
    check("... as one exchange on the wire", bytes_of(ask("written")) == "46 19")
finally:
    if page is not None:
        page.quit()
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
