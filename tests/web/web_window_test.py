#!/usr/bin/python3
"""web_window_test.py EMULATED_SUPPLY ZDROJ ZDROJ_DEMO ZDROJ_CTL: --http on the window programs and
on zdroj-ctl serve: a bad address is a bad command line (2), an address in use ends the program
with 1 before the supply is opened; zdroj-demo serves the page while the window runs (a setting
from it, the end said when the window closes); zdroj on the emulated FT232R tells the pages
the supply's loss while its box is up, and their streams stay open. The windows on Qt's offscreen platform. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import socket
import subprocess
import sys

from web_support import EventStream, Program, browser, check, eventually, finish, set_on_page, shows, text_of

tool, window, demo, ctl = sys.argv[1:5]
os.environ["QT_QPA_PLATFORM"] = "offscreen"


def on_the_supply(argv):
    os.environ["LD_PRELOAD"] = os.environ["ZDROJ_UMOCKDEV_PRELOAD"]
    program = Program([tool] + argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    os.environ.pop("LD_PRELOAD")

    def ask(command):
        program.process.stdin.write(command.encode() + b"\n")
        program.process.stdin.flush()
        return program.process.stdout.readline().decode().strip()
    return program, ask


# Bad command lines: nothing listened on, nothing opened.
# (serve given a free port, so that none of them could take the default one.)
serve = [ctl, "serve", "--demo", "--listen", "127.0.0.1:0"]
for argv, told in ((serve + ["--http", "300.0.0.1:80"], "--http chce adresu"),
                   (serve + ["--http", "::1:80"], "--http chce adresu"),
                   (serve + ["--http-token-file", "x"], "patří k volbě --http"),
                   ([ctl, "status", "--demo", "--http", "127.0.0.1:0"], "nemá volbu --http"),
                   ([demo, "--http", "127.0.0.1"], "--http chce adresu")):
    program = Program(argv)
    code = program.wait()
    check(f"{' '.join(argv[1:])}: exit code 2 ({code})", code == 2)
    check("... told why", any(told in line for line in program.stderr()), str(program.stderr()))

# An address in use: exit code 1, the supply never opened.
taken = socket.socket()
taken.bind(("127.0.0.1", 0))
taken.listen()
address = f"127.0.0.1:{taken.getsockname()[1]}"
for argv in ([ctl, "serve", "--listen", "127.0.0.1:0", "--http", address],
             [window, "--http", address]):
    program, ask = on_the_supply(argv)
    check(f"{os.path.basename(argv[0])} on a taken address: exit code 1",
          eventually(lambda: ask("status") == "exited 1"))
    check("... told it cannot listen",
          eventually(lambda: any(f"stránka nemůže naslouchat na {address}" in line
                                 for line in program.stderr())), str(program.stderr()))
    check("... the supply untouched", ask("claims") == "claims 0 releases 0")
    ask("quit")
    program.wait()
taken.close()

page = None
try:
    # zdroj-demo: the page beside the window.
    program = Program([demo, "--http", "127.0.0.1:0"])
    port = program.http_port()
    check("zdroj-demo told its page", port is not None, str(program.stderr()))
    page = browser()
    page.get(f"http://127.0.0.1:{port}/")
    check("zdroj-demo: connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)
    set_on_page(page, "7.5", "0.25")
    check("zdroj-demo: the page's setting confirmed",
          shows(page, "setting-result", "Nastaveno: 7,5 V, proudová pojistka 0,25 A") is True,
          text_of(page, "setting-result"))
    check("zdroj-demo: programmed 07,5", shows(page, "programmed-voltage", "07,5") is True)
    code = program.stop()
    check(f"zdroj-demo: SIGTERM, exit code 0 ({code})", code == 0)
    check("zdroj-demo: the end said on the page",
          shows(page, "connection", "Program zdroje skončil; stav už se neaktualizuje.") is True,
          text_of(page, "connection"))
    check("zdroj-demo: no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))

    # zdroj on the emulated supply: the cable pulled closes the pages with the reason.
    program, ask = on_the_supply([window, "--http", "127.0.0.1:0"])
    port = program.http_port()
    page.get(f"http://127.0.0.1:{port}/")
    check("zdroj: connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)
    ask("fuse tripped")
    check("zdroj: CTS, vypadla", shows(page, "fuse-text", "vypadla") is True)
    ask("unplug")
    lost = "zdroj odpojen, čekám na něj"
    check("zdroj: the loss on the page", shows(page, "connection", lost) is True,
          text_of(page, "connection"))
    check("zdroj: no state stays", text_of(page, "fuse-text") == "neznámá")
    # The window's box is open and the services wait for the supply meanwhile: a page made now
    # says the same, and never stale numbers.
    page.refresh()
    check("zdroj: a new page says the loss too", shows(page, "connection", lost) is True,
          text_of(page, "connection"))
    check("zdroj: ... without numbers", text_of(page, "reported-voltage") == "—")
    late = EventStream("127.0.0.1", port)
    told = None
    for _ in range(5):
        told = late.message()
        if told is None or told.get("type") == "state":
            break
    after = late.message(1)
    check("zdroj: a stream opened after it tells the loss, without values, and stays open",
          told is not None and told.get("lost") == lost and "readouts" not in told and
          after is not None and after.get("type") == "beat" and not late.ended,
          f"{told} then {after}")
    late.close()
    # The cable put back while the box is still up: the page is live again, its numbers unknown.
    ask("plug")
    check("zdroj: plugged back, the page live again",
          shows(page, "connection", "Spojeno, zdroj hlídán.") is True, text_of(page, "connection"))
    check("zdroj: ... its numbers unknown until the supply reports",
          text_of(page, "programmed-voltage") == "—")
    os.kill(int(ask("pid")), 15)
    check("zdroj: exit code 1 after the loss", eventually(lambda: ask("status") == "exited 1"))
    ask("quit")
    program.wait()
    check("zdroj: no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
finally:
    if page is not None:
        page.quit()
finish()
