#!/usr/bin/python3
"""scpi_list_usb_test.py EMULATED_SUPPLY ZDROJ_CTL: SCPI's lists on zdroj-ctl serve --listen on
the supply's FT232R emulated on USB, the wire read from the chip. Five steps three times through
PyVISA: 15 settings on the wire in order and the end state (0 V / 0 A) after them, *OPC? after
INIT answered once they are, STAT:OPER:COND? bit 4 and LIST:STEP? while the list runs, another
client's VOLT refused (-203) with nothing of it on the wire. A list until aborted: ABOR from a
second client, and the starter's own ABOR after its *OPC?, each end the list and answer the
*OPC? that waits; a second INIT meanwhile, and one under another's lock, refused (-203). The starter's socket closed: the list runs to its end (held, LIST:END HOLD). SIGTERM mid-list: the end
state on the wire, exit 0.
Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from scpi_support import ask, check, eventually, finish, raw, read_line, visa  # noqa: E402
from web_support import EmulatedSupplyProgram, bytes_of  # noqa: E402

STEPS = ["0A 0A", "14 14", "1E 1E", "28 28", "32 32"]  # 1 V 0.1 A ... 5 V 0.5 A
DEFINE = "LIST:VOLT 1,2,3,4,5;CURR 0.1,0.2,0.3,0.4,0.5;DWEL 0.25"
OFF = "00 00"


def main():
    tool, ctl = sys.argv[1], sys.argv[2]
    program = EmulatedSupplyProgram([tool, ctl, "serve", "--listen", "127.0.0.1:0"])
    wire = []  # what the chip was sent, in order, since the last look

    def sent():
        wire.extend(bytes_of(program.ask("written")).split())
        taken = " ".join(wire)
        wire.clear()
        return taken

    try:
        port = program.scpi_port()
        check("serve told its port", port is not None, str(program.stderr()))
        if port is None:
            return
        starter, other = visa(port, timeout_ms=3000), visa(port)
        check("a setting to start from", ask(starter, "APPL 7,1;*OPC?") == "1")
        sent()

        # 5 steps x 3 rounds of 0.25 s: under 4 s.
        starter.write(DEFINE + ";COUN 3;:INIT")
        check("the list runs: STAT:OPER:COND? 16", ask(other, "STAT:OPER:COND?") == "16")
        step = ask(other, "LIST:STEP?")
        check(f"LIST:STEP? of the other client: 1..5 ({step})", step in ["1", "2", "3", "4", "5"])
        other.write("VOLT 9")
        error = ask(other, "SYST:ERR?")
        check(f"another's VOLT refused ({error})",
              error == '-203,"Command protected; list running"')
        starter.timeout = 15000
        check("*OPC? after INIT answers once the list has ended", ask(starter, "*OPC?") == "1")
        starter.timeout = 3000
        taken = sent()
        expected = " ".join(STEPS * 3 + [OFF])
        check(f"15 settings in order, then 0 V / 0 A ({taken})", taken == expected)
        check("ended: STAT:OPER:COND? 0, LIST:STEP? 0",
              ask(other, "STAT:OPER:COND?;:LIST:STEP?") == "0;0")
        check("the start latched as an operation event", ask(other, "STAT:OPER?") == "16")
        check("ended: APPL? 0 V 0 A", ask(other, "APPL?") == "0.0,0.00")
        check("INIT;*OPC? in one line", ask(starter, "LIST:COUN 1;:INIT;*OPC?") == "1")
        check("... five settings and the end", sent() == " ".join(STEPS + [OFF]))

        # Until aborted, by another client: the *OPC? that waits answers.
        waiting = raw(port, seconds=5)
        waiting.sendall((DEFINE + ";COUN INF;:INIT;*OPC?\n").encode())
        check("an endless list runs", eventually(lambda: ask(other, "LIST:STEP?") != "0", 3))
        other.write(DEFINE + ";:INIT")
        error = ask(other, "SYST:ERR?")
        check(f"a second INIT refused ({error})", error == '-203,"Command protected; list running"')
        time.sleep(0.6)
        other.write("ABOR")
        check("ABOR from another client answers the starter's *OPC?", read_line(waiting) == "1")
        taken = sent()
        check(f"... the list stopped with 0 V / 0 A ({taken})", taken.endswith(OFF))
        check("... STAT:OPER:COND? 0", ask(other, "STAT:OPER:COND?") == "0")
        # By the starter itself, in a line after its *OPC?.
        waiting.sendall(b"INIT;*OPC?\n")
        check("it runs again", eventually(lambda: ask(other, "LIST:STEP?") != "0", 3))
        waiting.sendall(b"ABOR\nLIST:STEP?\n")
        answers = [read_line(waiting), read_line(waiting)]
        check(f"its own ABOR after its *OPC?: 1, then step 0 ({answers})", answers == ["1", "0"])
        check("... 0 V / 0 A last", sent().endswith(OFF))

        # Under another's lock, INIT is refused as a setting is.
        check("the other client takes the lock", ask(other, "SYST:LOCK?") == "1")
        owner = ask(other, "SYST:LOCK:OWN?")
        waiting.sendall(b"INIT;SYST:ERR?\n")
        error = read_line(waiting)
        check(f"INIT under another's lock refused ({error})",
              error == f'-203,"Command protected; held by {owner.strip(chr(34))}"')
        check("... nothing on the wire", sent() == "")
        other.write("SYST:LOCK:REL")

        # The starter gone: the list goes on to its end, held there.
        waiting.sendall((DEFINE + ";COUN 2;END HOLD;:INIT\n").encode())
        check("a list of two rounds runs", eventually(lambda: ask(other, "LIST:STEP?") != "0", 3))
        waiting.close()
        check("it ends by itself", eventually(lambda: ask(other, "LIST:STEP?") == "0", 10))
        taken = sent()
        check(f"all 10 settings, the last one held ({taken})", taken == " ".join(STEPS * 2))
        check("APPL? the last step's", ask(other, "APPL?") == "5.0,0.50")
        check("serve still runs", program.running())

        # SIGTERM mid-list: the end state goes out before the bridge closes, and serve ends 0.
        other.write(DEFINE + ";COUN INF;END OFF;:INIT")
        check("an endless list runs", eventually(lambda: ask(other, "LIST:STEP?") != "0", 3))
        os.kill(int(program.ask("pid")), signal.SIGTERM)
        check("SIGTERM mid-list: exit code 0",
              eventually(lambda: program.ask("status") == "exited 0", 5), program.ask("status"))
        taken = sent().split(" ")
        check(f"the end state last on the wire ({' '.join(taken[-4:])})",
              " ".join(taken[-2:]) == OFF and len(taken) > 2)
        starter.close()
        other.close()
    finally:
        program.end()
    check("no sanitizer report", program.no_sanitizer_report(), str(program.stderr()))
    finish()


main()
