#!/usr/bin/python3
"""web_page_test.py ZDROJ_CTL: the page of `zdroj-ctl serve --demo --http` in headless Chromium:
the state in the browser's language, a setting from the page, a setting over SCPI on every open
page, the fuse's red light (in a screenshot too), the history the plot holds, bad settings
refused, the program's end said plainly, and the page back by itself once the program runs again
on the same port."""
import io
import sys
import time

from PIL import Image
from selenium.webdriver.common.keys import Keys

from web_support import (EventStream, Program, browser, check, eventually, finish,
                         post_setting, scpi, set_on_page, shows, text_of)

program = Program([sys.argv[1], "serve", "--demo", "--listen", "127.0.0.1:0",
                   "--http", "127.0.0.1:0"])
czech = english = None
try:
    http = program.http_port()
    port = program.scpi_port()
    check("serve told both ports", http is not None and port is not None, str(program.stderr()))
    url = f"http://127.0.0.1:{http}/"
    # A page there before the supply's first report (about a second after the start) gets the
    # readouts that report brings, not only its point of the plot.
    early = EventStream("127.0.0.1", http)
    early.history()  # the stream's first events: the history, then the state
    greeting = early.message()
    check("an early page's greeting has no readouts yet", greeting and greeting["readouts"] is None,
          str(greeting))
    readouts = None
    deadline = time.monotonic() + 10
    while readouts is None and time.monotonic() < deadline:
        message = early.message(1)
        readouts = message and message.get("readouts")
    check(f"... then the first report's readouts ({readouts})", readouts == [0, 0])
    early.close()
    czech = browser("cs-CZ")
    czech.get(url)
    check("the page is Czech", czech.title == "Laboratorní zdroj 0-24V a 0-2A", czech.title)
    check("connected", shows(czech, "connection", "Spojeno, zdroj hlídán.") is True)
    check("the fuse in words: drží", shows(czech, "fuse-text", "drží") is True)
    check("on loopback no token is asked for", not czech.find_element("id", "token").is_displayed())
    check("the demo has no serial", shows(czech, "serial", "Sériové číslo zdroje: žádné") is True)
    # The demo reports its values about once a second: 0 V, 0 A, with a decimal comma.
    check("the readouts in Czech: 00,0 V", shows(czech, "reported-voltage", "00,0") is True,
          text_of(czech, "reported-voltage"))
    check("the readouts in Czech: 0,00 A", shows(czech, "reported-current", "0,00") is True)

    set_on_page(czech, "12.3", "1.5")
    check("the page's setting confirmed, saying what was set",
          shows(czech, "setting-result", "Nastaveno: 12,3 V, proudová pojistka 1,50 A") is True,
          text_of(czech, "setting-result"))
    check("programmed 12,3 V", shows(czech, "programmed-voltage", "12,3") is True)
    check("programmed 1,50 A", shows(czech, "programmed-current", "1,50") is True)
    check("the setting reached the supply", scpi(port, "VOLT?;CURR?") == "12.3;1.50")

    # A second page, in English: the same state with a decimal point.
    english = browser("en-US")
    english.get(url)
    check("en-US: programmed 12.3 V", shows(english, "programmed-voltage", "12.3") is True)

    # A setting over SCPI shows on every open page; 12 V into 10 ohm with 1 A trips the fuse.
    check("SCPI setting confirmed", scpi(port, "APPL 12,1;*OPC?") == "1")
    for name, page, volts in (("cs", czech, "12,0"), ("en", english, "12.0")):
        check(f"{name}: the SCPI setting on the page", shows(page, "programmed-voltage", volts) is True,
              text_of(page, "programmed-voltage"))
        check(f"{name}: the fuse vypadla", shows(page, "fuse-text", "vypadla") is True)
    check("the light's class is tripped",
          czech.find_element("id", "fuse-light").get_attribute("class") == "light tripped")

    # The screenshot: the light's circle is red.
    light = czech.find_element("id", "fuse-light")
    shot = Image.open(io.BytesIO(czech.get_screenshot_as_png())).convert("RGB")
    ratio = czech.execute_script("return window.devicePixelRatio")
    box = light.rect
    left, top = int(box["x"] * ratio), int(box["y"] * ratio)
    width, height = int(box["width"] * ratio), int(box["height"] * ratio)
    red = sum(1 for x in range(left, left + width) for y in range(top, top + height)
              if shot.getpixel((x, y))[0] > 200 and max(shot.getpixel((x, y))[1:]) < 60)
    check(f"the screenshot's light is red ({red} of {width * height} pixels)",
          red > 0.5 * width * height)

    # The history: the plot holds every point, the trip and both settings among them.
    # Both at once: a change may come between two calls.
    points, rows = czech.execute_script(
        "return [window.zdrojPage.points(), window.zdrojPage.plot().numRows()]")
    check(f"the plot holds the points and the row for now ({len(points)}, {rows})",
          rows == len(points) + 1)
    check("the history has both settings", any(p[2] == 123 and p[3] == 150 for p in points) and
          any(p[2] == 120 and p[3] == 100 for p in points), str(points))
    check("the history has the trip", any(p[4] for p in points) and not points[0][4])
    times = [p[0] for p in points]
    check("the history in order", times == sorted(times))
    # A page made now gets the same history over its stream as the one that followed the
    # changes. (The supply's report after the trip may still come in between: then once more.)
    def same_history():
        english.refresh()
        return eventually(lambda: english.execute_script("return window.zdrojPage.points()") ==
                          czech.execute_script("return window.zdrojPage.points()"), 2)
    check("a new page comes with the same history", eventually(same_history, 10, 0.5))

    # Bad settings change nothing.
    before = scpi(port, "VOLT?;CURR?")
    for volts, amperes, content, status in (("12.34", "1", "application/json", 400),
                                            ("24.1", "1", "application/json", 400),
                                            ("12", "2.01", "application/json", 400),
                                            ("x", "1", "application/json", 400),
                                            ("12", "1", "text/plain", 415)):
        code, answer = post_setting("127.0.0.1", http, volts, amperes, content_type=content)
        check(f"{volts} V, {amperes} A as {content}: {status}", code == status, f"{code} {answer}")
    check(f"nothing changed ({before})", scpi(port, "VOLT?;CURR?") == before and
          text_of(czech, "programmed-voltage") == "12,0")
    # The form follows the programmed values (here the SCPI setting's), as one types them; what
    # the program refuses the page shows in its words, the fields' text sent as typed.
    check("the form at the programmed values",
          czech.execute_script("return ['voltage', 'current'].map("
                               "(id) => document.getElementById(id).value)") == ["12,0", "1,00"])
    for volts, amperes, reason in (("30", "1", "Napětí „30“ je mimo rozsah 0 až 24,0 V."),
                                   ("12", "2,5", "Proudová pojistka „2,5“ je mimo rozsah 0 až "
                                                 "2,00 A.")):
        set_on_page(czech, volts, amperes)
        check(f"the page says why {volts} V, {amperes} A is refused",
              shows(czech, "setting-result", reason) is True, text_of(czech, "setting-result"))
    code, answer = post_setting("127.0.0.1", http, "0", "0")
    check("a setting of 0 V, 0 A confirmed", code == 200 and answer["result"] == "confirmed")
    check("the fuse holds again", shows(czech, "fuse-text", "drží") is True)

    # A phone's width: nothing wider than the screen; set by the keyboard alone (the fields, Tab,
    # Enter), as without a mouse.
    phone = browser("cs-CZ", phone=True)
    try:
        phone.get(url)
        check("a phone: connected", shows(phone, "connection", "Spojeno, zdroj hlídán.") is True)
        widths = phone.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        check(f"a phone: no sideways scrolling ({widths})", widths[0] <= widths[1] <= 390)
        voltage = phone.find_element("id", "voltage")
        voltage.clear()
        voltage.send_keys("3.3")
        phone.switch_to.active_element.send_keys(Keys.TAB)
        current = phone.switch_to.active_element
        check("a phone: Tab goes to the current field", current.get_attribute("id") == "current")
        current.clear()
        current.send_keys("0.1" + Keys.ENTER)
        check("a phone: Enter sets", shows(phone, "setting-result",
                                           "Nastaveno: 3,3 V, proudová pojistka 0,10 A") is True)
        check("a phone: programmed 03,3", shows(phone, "programmed-voltage", "03,3") is True)
    finally:
        phone.quit()

    # The program ends: no numbers stay on the pages.
    code = program.stop()
    check(f"serve ends with 0 on SIGTERM ({code})", code == 0, "\n".join(program.stderr()[-20:]))
    for name, page in (("cs", czech), ("en", english)):
        check(f"{name}: the end said", shows(
            page, "connection", "Program zdroje skončil; stav už se neaktualizuje.") is True,
            text_of(page, "connection"))
        check(f"{name}: no readouts stay", text_of(page, "reported-voltage") == "—" and
              text_of(page, "programmed-current") == "—")
        check(f"{name}: the fuse unknown", text_of(page, "fuse-text") == "neznámá")

    # The program started again on the same port: the page finds it by itself, not reloaded.
    check("the first program's sanitizer report: none", program.no_sanitizer_report(),
          str(program.stderr()))
    czech.execute_script("window.notReloaded = true;")
    held = len(czech.execute_script("return window.zdrojPage.points()"))
    program = Program([sys.argv[1], "serve", "--demo", "--listen", "127.0.0.1:0",
                       "--http", f"127.0.0.1:{http}"])
    check("serve again on the same port", program.http_port() == http, str(program.stderr()))
    check("the page back within 5 s", shows(czech, "connection", "Spojeno, zdroj hlídán.", 5)
          is True, text_of(czech, "connection"))
    check("... without a reload", czech.execute_script("return window.notReloaded") is True)
    check("the new program's state: 0 V, 0 A set",
          shows(czech, "programmed-voltage", "00,0") is True and
          text_of(czech, "fuse-text") == "drží", text_of(czech, "programmed-voltage"))
    check("the plot goes on after the points it had",
          eventually(lambda: len(czech.execute_script("return window.zdrojPage.points()")) > held))
    set_on_page(czech, "5", "1")
    check("a setting from the page again",
          shows(czech, "setting-result", "Nastaveno: 5,0 V, proudová pojistka 1,00 A") is True,
          text_of(czech, "setting-result"))
    check("the setting shown", shows(czech, "programmed-voltage", "05,0") is True)
finally:
    for page in (czech, english):
        if page is not None:
            page.quit()
    program.stop()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
