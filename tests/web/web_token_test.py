#!/usr/bin/python3
"""web_token_test.py EMULATED_SUPPLY ZDROJ_CTL: who may set from the page when it listens on every
address, inside a network namespace of the test's own (a veth pair with 192.0.2.1, as no packet
leaves it): without the token read-only (403, nothing on the wire), from 127.0.0.1 as well, the
refusals told at most once a second; with it (its scheme in any case) the setting goes through,
the page asks for the token once; a list's upload and its stop likewise; a token file others can
read, and a FIFO, are refused. Needs
ZDROJ_UMOCKDEV_PRELOAD; runs itself again under unshare --net."""
import os
import re
import sys
import tempfile
import time

from web_support import (EmulatedSupplyProgram, Program, browser, check, enter_network_namespace,
                         eventually, finish, other_computers_address, post, post_setting,
                         private_file, set_on_page, shows, text_of)

enter_network_namespace()
tool, ctl = sys.argv[1], sys.argv[2]
address = other_computers_address()

work = tempfile.mkdtemp()
token = "r7Qp-2xk9-LabBench"
token_file = private_file(work, "token", token + "\n")

# A token file that others may read: a bad command line, nothing listened on or opened.
readable = os.path.join(work, "readable")
with open(readable, "w") as out:
    out.write(token + "\n")
os.chmod(readable, 0o644)
refused = Program([ctl, "serve", "--demo", "--listen", "127.0.0.1:0", "--http", f"{address}:0",
                   "--http-token-file", readable])
code = refused.wait()
check(f"a token file others can read: exit code 2 ({code})", code == 2)
check("... and said so", any("mohou číst i jiní uživatelé" in line for line in refused.stderr()),
      str(refused.stderr()))
check("... and nothing listened", not any("naslouchá" in line for line in refused.stderr()))

# A FIFO that nobody writes: refused at once, not waited on (Program.wait's bound tells).
fifo = os.path.join(work, "fifo")
os.mkfifo(fifo, 0o600)
refused = Program([ctl, "serve", "--demo", "--listen", "127.0.0.1:0", "--http", f"{address}:0",
                   "--http-token-file", fifo])
code = refused.wait()
check(f"a FIFO as the token file: exit code 2 ({code})", code == 2)
check("... said so", any("není obyčejný soubor" in line for line in refused.stderr()),
      str(refused.stderr()))

program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0", "--http",
                                 "0.0.0.0:0", "--http-token-file", token_file])

ask = program.ask


def wire():
    return re.sub(r"@\d+", "", ask("written"))


page = None
try:
    port = program.http_port()
    check("the page listens on the namespace's address", port is not None, str(program.stderr()))
    # The warning follows the line with the port, which may be all the reader has seen yet.
    check("the warning for an address others reach",
          eventually(lambda: any(line.startswith(
              "zdroj-ctl: pozor: tato adresa je dosažitelná i z jiných počítačů")
              for line in program.stderr())), str(program.stderr()))
    page = browser("cs-CZ")
    page.get(f"http://{address}:{port}/")
    check("connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)
    check("start-up bytes F1 00", wire() == "F1 00")

    began = time.monotonic()
    for name, given in (("no token", None), ("a wrong token", "r7Qp-2xk9-LabBenck"),
                        ("a prefix of it", token[:-1]), ("it and more", token + "x"),
                        ("empty", "")):
        status, answer = post_setting(address, port, "12", "0.5", token=given)
        check(f"{name}: 403", status == 403 and answer["result"] == "refused", f"{status} {answer}")
    # The socket listens on every address: a request needs the token whoever sent it.
    status, answer = post_setting("127.0.0.1", port, "12", "0.5")
    check(f"no token from 127.0.0.1: 403 as well ({status})", status == 403)
    took = time.monotonic() - began
    told = [line for line in program.stderr() if "odmítla" in line]
    check(f"six refusals in {took:.1f} s told at most once a second ({len(told)} lines)",
          1 <= len(told) <= int(took) + 1, str(told))
    check("the page asks for the token", page.find_element("id", "token").is_displayed())
    set_on_page(page, "12", "0.5")
    check("the page without a token: refused", shows(
        page, "setting-result", "Bez platného tokenu nelze zdroj z této adresy nastavit.") is True,
        text_of(page, "setting-result"))
    check("nothing reached the wire", wire() == "")

    page.find_element("id", "token").send_keys(token)
    set_on_page(page, "12", "0.5")
    check("with the token: confirmed",
          shows(page, "setting-result", "Nastaveno: 12,0 V, proudová pojistka 0,50 A") is True,
          text_of(page, "setting-result"))
    check("with the token: 78 32 on the wire", wire() == "78 32")
    check("the token field goes", not page.find_element("id", "token").is_displayed())
    # Asked once: the page keeps the token for the session.
    set_on_page(page, "5", "1")
    check("the next setting without asking", shows(page, "programmed-voltage", "05,0") is True)
    check("... on the wire: 32 64", wire() == "32 64")
    status, answer = post_setting(address, port, "0", "0", token=token)
    check("a client with the token: 200", status == 200 and answer["result"] == "confirmed")
    status, answer = post_setting("127.0.0.1", port, "1", "0", token=token, scheme="bearer")
    check(f"the scheme in lower case, from 127.0.0.1: 200 ({status})", status == 200)

    # A list's upload and its stop take the token as a setting does; the wire shows what went.
    wire()
    endless = "3.0,0.50,0.5\n4.0,0.50,0.5\n"
    status, answer = post(address, port, "/sequence?count=inf", endless, "text/csv")
    check(f"a list without the token: 403 ({status})", status == 403)
    time.sleep(0.7)
    check("... nothing on the wire", wire() == "")
    status, answer = post(address, port, "/sequence?count=inf", endless, "text/csv", token=token)
    check(f"with it: started ({status}, {answer})", status == 200 and answer["result"] == "started")
    seen = [""]

    def both_steps_seen():
        seen[0] = " ".join((seen[0] + " " + wire()).split())
        return "1E 32 28 32" in seen[0]
    check("its steps on the wire, one after the other", eventually(both_steps_seen, 3), seen[0])
    status, answer = post(address, port, "/sequence/stop", "{}", "application/json")
    check(f"a stop without the token: 403 ({status})", status == 403)
    wire()
    time.sleep(1.2)
    going = wire()
    check(f"... the list goes on ({going})", "1E 32" in going or "28 32" in going)
    status, answer = post(address, port, "/sequence/stop", "{}", "application/json", token=token)
    check(f"with it: stopped ({status}, {answer})", status == 200 and answer["result"] == "stopped")
    time.sleep(0.7)
    stopped = wire()
    check(f"the end state last on the wire ({stopped})", stopped.endswith("00 00"))
    time.sleep(0.7)
    check("nothing after it", wire() == "")
    check("the token is never written out", not any(token in line for line in program.stderr()))
finally:
    if page is not None:
        page.quit()
    program.end()
check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finish()
