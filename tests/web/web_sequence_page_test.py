#!/usr/bin/python3
"""web_sequence_page_test.py ZDROJ_CTL: lists on the page of `zdroj-ctl serve --demo --http` in
headless Chromium: a CSV file chosen on the page starts one; the page shows the running step,
the round, the time left and the next step as they go, marks the steps' starts on the plot
(a page opened later too), refuses the page's own setting meanwhile; its "Zastavit" stops the
list with the end state set, but not under another's lock; a list that runs out is told as
completed, one that trips the fuse as tripped; a bad line is refused naming it, and nothing
starts; the routes' refusals as plain HTTP clients meet them."""
import os
import re
import socket
import sys
import tempfile
import time

from web_support import (Program, browser, check, eventually, finish, post, post_setting, scpi,
                         set_on_page, shows, text_of)

# Five steps of a second, each one volt up with its fuse 0,1 A up: the demo's 10 ohm never trips.
STEPS = [(1.0, 1.0), (2.0, 1.1), (3.0, 1.2), (4.0, 1.3), (5.0, 1.4)]
RUNNING = re.compile(r"^Sekvence: krok (\d) z 5, kolo (\d+) z 10, zbývá (\d+):(\d\d), "
                     r"(?:další (\d+,\d) V / (\d,\d\d) A|poslední krok)$")


def czech(value, decimals):
    return f"{value:.{decimals}f}".replace(".", ",")


def upload(page, path, rounds):
    page.find_element("id", "sequence-file").send_keys(path)
    count = page.find_element("id", "sequence-count")
    count.clear()
    count.send_keys(rounds)
    page.find_element("id", "sequence-start").click()


program = Program([sys.argv[1], "serve", "--demo", "--listen", "127.0.0.1:0",
                   "--http", "127.0.0.1:0"])
page = later = None
files = tempfile.TemporaryDirectory()
try:
    http, port = program.http_port(), program.scpi_port()
    check("serve told both ports", http is not None and port is not None, str(program.stderr()))
    url = f"http://127.0.0.1:{http}/"
    page = browser("cs-CZ")
    page.get(url)
    check("connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)
    check("no list at first", shows(page, "sequence", "Žádná sekvence neběží.") is True)
    check("no stop button without a list",
          not page.find_element("id", "sequence-stop").is_displayed())

    # A Czech spreadsheet's file, its line 4 off the grid: refused naming it, nothing started.
    bad = os.path.join(files.name, "spatny.csv")
    with open(bad, "w", encoding="utf-8") as out:
        out.write("napětí;proud;doba\n1,0;1,00;1\n2,0;1,00;1\n2,05;1,00;1\n")
    upload(page, bad, "1")
    check("a bad line refused naming its number",
          eventually(lambda: (text_of(page, "sequence-result") or "").startswith("řádek 4"), 5),
          text_of(page, "sequence-result"))
    check("... said as a refusal",
          page.find_element("id", "sequence-result").get_attribute("class") == "bad")
    time.sleep(0.5)
    check("... and nothing started", text_of(page, "sequence") == "Žádná sekvence neběží."
          and scpi(port, "VOLT?;CURR?") == "0.0;0.00", scpi(port, "VOLT?;CURR?"))

    # Past the service's 64 kB a file is told too large on the page, not sent.
    large = os.path.join(files.name, "dlouhy.csv")
    with open(large, "w", encoding="utf-8") as out:
        out.write("1.0,1.00,1\n" * 7000)
    page.find_element("id", "sequence-file").clear()
    upload(page, large, "1")
    check("a file past 64 kB told too large", shows(
        page, "sequence-result",
        "Soubor je větší než 64 kB; tak dlouhou sekvenci spustí zdroj-ctl run.") is True,
        text_of(page, "sequence-result"))

    good = os.path.join(files.name, "rampa.csv")
    with open(good, "w", encoding="utf-8") as out:
        out.write("voltage_v,current_limit_a,dwell_s\n")
        out.writelines(f"{volts:.1f},{amperes:.2f},1\n" for volts, amperes in STEPS)
    page.find_element("id", "sequence-file").clear()
    started = time.monotonic()
    upload(page, good, "10")
    check("the upload started it", shows(page, "sequence-result",
                                         "Sekvence spuštěna: kroků 5, kol 10.") is True,
          text_of(page, "sequence-result"))

    # What the page says as the list goes: each step with the one after it (the first again
    # after the last), the time left of the 50 s counting down.
    seen = {}
    deadline = time.monotonic() + 7
    wrong = []
    while time.monotonic() < deadline:
        line = text_of(page, "sequence") or ""
        match = RUNNING.match(line)
        if not match:
            wrong.append(line)
        else:
            step, round_ = int(match[1]), int(match[2])
            left = int(match[3]) * 60 + int(match[4])
            following = STEPS[step % 5]
            told = (match[5], match[6])
            if told != (czech(following[0], 1), czech(following[1], 2)):
                wrong.append(line)
            elapsed = time.monotonic() - started
            # The page rounds up, and its clock and ours started a little apart.
            if not 50 - elapsed - 1.5 <= left <= 50 - elapsed + 1.5:
                wrong.append(f"{line} after {elapsed:.1f} s")
            seen.setdefault((round_, step), line)
        time.sleep(0.1)
    check("the running list shown as it goes, the next step and the time left right",
          not wrong, str(wrong[:5]))
    check(f"every step up to round 2's first seen ({sorted(seen)})",
          all((1, step) in seen for step in range(1, 6)) and (2, 1) in seen)
    check("who started it", eventually(lambda: (text_of(page, "sequence-starter") or "")
                                       == "Spustil ji prohlížeč 127.0.0.1.", 2),
          text_of(page, "sequence-starter"))
    volts = scpi(port, "VOLT?")
    check(f"the supply follows the list ({volts})", volts in {f"{v:.1f}" for v, _ in STEPS})

    marks = page.execute_script("return window.zdrojPage.stepMarks()")
    check(f"the plot marks each step's start ({len(marks)})",
          len(marks) >= 6 and all(0.8e3 < b - a < 1.2e3 for a, b in zip(marks, marks[1:])),
          str(marks))
    later = browser("cs-CZ")
    later.get(url)
    check("a page opened later shows the list", eventually(
        lambda: RUNNING.match(text_of(later, "sequence") or "") is not None, 5),
        text_of(later, "sequence"))
    before = later.execute_script("return window.zdrojPage.stepMarks()")
    check(f"... and marks the steps it missed ({len(before)})",
          len(before) >= len(marks) and before[:len(marks)] == marks)

    set_on_page(page, "7", "1")
    busy = ("Zdroj právě běží podle seznamu kroků, který spustil prohlížeč 127.0.0.1; nastavit "
            "ho lze až po jeho konci nebo zastavení (ABOR).")
    check("the page's own setting refused while the list runs",
          shows(page, "setting-result", busy) is True, text_of(page, "setting-result"))

    page.find_element("id", "sequence-stop").click()
    check("Zastavit stops it", shows(page, "sequence-result", "Sekvence zastavena.") is True,
          text_of(page, "sequence-result"))
    check("the end told on the page",
          shows(page, "sequence", "Sekvence skončila: zastavena.") is True,
          text_of(page, "sequence"))
    check("... on the later page too",
          shows(later, "sequence", "Sekvence skončila: zastavena.") is True)
    check("the end state set: 0 V, 0 A", eventually(
        lambda: scpi(port, "VOLT?;CURR?") == "0.0;0.00", 3), scpi(port, "VOLT?;CURR?"))
    check("the stop button gone", not page.find_element("id", "sequence-stop").is_displayed())
    after = page.execute_script("return window.zdrojPage.stepMarks()")
    time.sleep(1.5)
    check("no step after the stop",
          page.execute_script("return window.zdrojPage.stepMarks()") == after)
    status, answer = post("127.0.0.1", http, "/sequence/stop", "{}", "application/json")
    check(f"a stop with none running: 409, said ({status}, {answer})",
          status == 409 and answer["message"] == "Žádná sekvence neběží.")

    # A list that runs out, its last step told as the last, then its end as completed.
    status, answer = post("127.0.0.1", http, "/sequence?count=1", "2.0,1.00,0.5\n3.0,1.00,0.5\n",
                          "text/csv")
    check(f"an upload by a plain client starts one ({status}, {answer})",
          status == 200 and answer["result"] == "started")
    check("its last step told as the last", eventually(
        lambda: (text_of(page, "sequence") or "").endswith("poslední krok"), 3),
        text_of(page, "sequence"))
    check("its end told as completed",
          shows(page, "sequence", "Sekvence skončila: proběhla celá.", 5) is True,
          text_of(page, "sequence"))
    check("... its end state 0 V, 0 A", eventually(
        lambda: scpi(port, "VOLT?;CURR?") == "0.0;0.00", 3), scpi(port, "VOLT?;CURR?"))

    # The routes' refusals; none of them starts anything.
    for what, path, body, content_type, headers, wanted, message in (
        ("not CSV", "/sequence", "1,1,1\n", "text/plain", (), 415,
         "Očekávám soubor CSV (text/csv)."),
        ("a round count of 0", "/sequence?count=0", "1,1,1\n", "text/csv", (), 400,
         "Počet kol „0“ není celé číslo od 1 do 1000000 ani „nekonečno“."),
        ("too many rounds", "/sequence?count=1000001", "1,1,1\n", "text/csv", (), 400,
         "Počet kol „1000001“ není celé číslo od 1 do 1000000 ani „nekonečno“."),
        ("another site's page", "/sequence", "1,1,1\n", "text/csv",
         (("Origin", "http://example.com"),), 403, "Požadavek z cizí stránky se nepřijímá."),
        ("another site's stop", "/sequence/stop", "{}", "application/json",
         (("Origin", "http://example.com"),), 403, "Požadavek z cizí stránky se nepřijímá."),
        ("a stop not as JSON", "/sequence/stop", "", "text/plain", (), 415, "Očekávám JSON."),
    ):
        status, answer = post("127.0.0.1", http, path, body, content_type, headers=headers)
        check(f"{what}: {wanted} ({status}, {answer})",
              status == wanted and answer and answer["message"] == message)
    time.sleep(0.5)
    check("... and nothing started", text_of(page, "sequence") ==
          "Sekvence skončila: proběhla celá.", text_of(page, "sequence"))

    # An endless list: its rounds and time have no end to tell.
    status, answer = post("127.0.0.1", http, "/sequence?count=nekone%C4%8Dno", "1.0,1.00,0.5\n",
                          "text/csv")
    check(f"endless: started ({status}, {answer})", status == 200 and
          answer["message"] == "Sekvence spuštěna: kroků 1, kol bez konce.")
    check("endless: shown without an end", eventually(lambda: re.match(
        r"^Sekvence: krok 1 z 1, kolo \d+, opakuje se bez konce, další 1,0 V / 1,00 A$",
        text_of(page, "sequence") or "") is not None, 3), text_of(page, "sequence"))
    status, answer = post("127.0.0.1", http, "/sequence", "1.0,1.00,1\n", "text/csv")
    check(f"a second list while one runs: refused ({status}, {answer})",
          status == 409 and answer["message"] == busy)
    # An SCPI client that holds the lock: the page may not stop the list, and is told who may.
    owner = socket.create_connection(("127.0.0.1", port), timeout=5)
    owner.sendall(b"SYST:LOCK?;LOCK:OWN?\n")
    locked = owner.recv(4096).decode().strip()
    name = locked.split(";", 1)[1].strip('"') if locked.startswith("1;") else None
    check(f"an SCPI client takes the lock during the list ({locked})", name is not None)
    page.find_element("id", "sequence-stop").click()
    check("the page's stop refused under the lock, naming its owner", shows(
        page, "sequence-result",
        f"Zdroj teď drží {name}; nastavit ho smí jen on, dokud ho neuvolní.") is True,
        text_of(page, "sequence-result"))
    check("... the list goes on", eventually(lambda: re.match(
        r"^Sekvence: krok 1 z 1, kolo \d+, opakuje se", text_of(page, "sequence") or ""), 2),
        text_of(page, "sequence"))
    owner.close()
    status, answer = post("127.0.0.1", http, "/sequence/stop", "{}", "application/json")
    check(f"endless: stopped once the lock is gone ({status}, {answer})", status == 200)
    status, _ = post_setting("127.0.0.1", http, "1", "1")
    check(f"after the list the page sets again ({status})", status == 200)

    # 12 V into the demo's 10 ohm with 1 A trips the fuse: the list stops there, told so.
    status, answer = post("127.0.0.1", http, "/sequence", "12.0,1.00,5\n1.0,1.00,5\n", "text/csv")
    check(f"a list that trips: started ({status})", status == 200)
    check("its end told as the fuse's trip",
          shows(page, "sequence", "Sekvence skončila: vypadla proudová pojistka.", 5) is True,
          text_of(page, "sequence"))
finally:
    for browser_page in (page, later):
        if browser_page is not None:
            browser_page.quit()
    code = program.stop()
    files.cleanup()
check(f"serve ends with 0 ({code})", code == 0)
finish()
