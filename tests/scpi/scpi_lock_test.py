#!/usr/bin/python3
"""scpi_lock_test.py ZDROJ_CTL: the owner's lock between SCPI clients of zdroj-ctl serve --demo.
An owner through PyVISA; a second client's settings are refused with -203 naming the owner and
change nothing, its queries still answered; the owner's socket closed, the next client gets the
lock; and the owner's settings go through while another client floods settings that are all
refused; the lock taken while another's flood waits ends the rest of it refused; and under
the lock another client may not clear the owner's tripped watchdog."""
import sys
import time

from scpi_support import against_demo_serve, ask, check, eventually, raw, read_line, visa


def held(server, port):
    owner = visa(port)
    check("the owner gets the lock", ask(owner, "SYST:LOCK?") == "1")
    check("asked again, it keeps it", ask(owner, "SYST:LOCK:REQ?") == "1")
    owner_name = ask(owner, "SYST:LOCK:OWN?")
    check(f"it is named by its address ({owner_name})",
          owner_name.startswith('"SCPI 127.0.0.1:') and owner_name.endswith('"'))
    check("the owner sets", ask(owner, "APPL 5,1;*OPC?") == "1")

    other = raw(port)
    other.sendall(b"SYST:LOCK?;LOCK:OWN?\n")
    check("another is told no and who holds it", read_line(other) == "0;" + owner_name)
    other.sendall(b"APPL 12,0.5;*OPC?;APPL?\n")
    check("its setting changes nothing", read_line(other) == "1;5.0,1.00")
    other.sendall(b"SYST:ERR?\n")
    error = read_line(other)
    check(f"its setting is refused, naming the owner ({error})",
          error == '-203,"Command protected; held by ' + owner_name.strip('"') + '"')
    other.sendall(b"OUTP OFF;*OPC?;:MEAS:VOLT?;:SYST:ERR:COUN?\n")
    answer = read_line(other)
    check(f"OUTP OFF too; reading stays open ({answer})",
          answer is not None and answer.startswith("1;") and answer.endswith(";1"))
    check("the owner still reads its own setting", ask(owner, "APPL?") == "5.0,1.00")

    # A flood of the other's settings beside the owner's own: the owner's all go through,
    # none of the other's.
    # Ten, within the error queue's sixteen places.
    other.sendall(b"*CLS\n" + b"".join(b"VOLT %d\n" % (10 + i % 5) for i in range(10)) +
                  b"*OPC?\n")
    for volts in (6, 7, 8):
        check(f"the owner's {volts} V during the flood",
              ask(owner, f"VOLT {volts};*OPC?;VOLT?") == f"1;{volts}.0")
    check("the flood ran to its end", read_line(other, 15) == "1")
    other.sendall(b"SYST:ERR:COUN?;:VOLT?;:SYST:ERR?\n")
    answer = read_line(other)
    check(f"every one of the flood refused, the owner's 8 V kept ({answer})",
          answer is not None and answer.startswith("10;8.0;-203,"))

    owner.close()
    # The release is the owner's connection's end, seen by the loop a moment later.
    deadline = time.monotonic() + 5
    granted = None
    while time.monotonic() < deadline:
        other.sendall(b"SYST:LOCK?\n")
        granted = read_line(other)
        if granted == "1":
            break
        time.sleep(0.05)
    check(f"the owner gone, the next gets the lock ({granted})", granted == "1")
    other.sendall(b"*CLS;VOLT 3;*OPC?;VOLT?;:SYST:ERR?\n")
    answer = read_line(other)
    check(f"and its settings go through ({answer})", answer == '1;3.0;0,"No error"')
    other.sendall(b"SYST:LOCK:REL;OWN?\n")
    check("released: nobody holds it", read_line(other) == "NONE")
    other.close()


def taken_during_a_flood(server, port):
    """The lock taken while another client's flood waits: the rest of the flood is refused at
    its turns, and the owner's setting is the last one made."""
    flooding = raw(port, 30)
    flooding.sendall(b"".join(b"VOLT %d\n" % (1 + i % 2) for i in range(15)) + b"*OPC?\n")
    time.sleep(0.7)  # a few of the flood's settings made
    owner = visa(port, 10000)
    check("the lock taken during the flood", ask(owner, "SYST:LOCK?") == "1")
    check("the owner's setting", ask(owner, "VOLT 20;*OPC?") == "1")
    check("the flood ran to its end", read_line(flooding, 15) == "1")
    flooding.sendall(b"SYST:ERR:COUN?\n")
    refused = read_line(flooding)
    check(f"most of the flood refused ({refused})",
          refused is not None and refused.isdigit() and 8 <= int(refused) <= 14)
    check("nothing of the flood after the owner's", ask(owner, "VOLT?") == "20.0")
    owner.close()
    flooding.close()


def tripped_under_the_lock(server, port):
    """The owner's watchdog tripped: another client may not clear it."""
    owner, other = raw(port), raw(port)

    def granted():  # once the owner before, whose connection closed, is seen gone
        owner.sendall(b"SYST:LOCK?\n")
        return read_line(owner) == "1"
    check("the lock for a new owner", eventually(granted, 5))
    owner.sendall(b"OUTP:PROT:WDOG:DEL 1;:OUTP:PROT:WDOG ON;WDOG?;:SYST:LOCK?\n")
    armed = read_line(owner)
    check(f"the owner arms the watchdog ({armed})", armed == "1;1")
    time.sleep(1.5)  # every client silent
    other.sendall(b"*CLS;:OUTP:PROT:CLE;:STAT:QUES:COND?;:SYST:ERR?\n")
    answer = read_line(other)
    # The demo's fuse (2) may be tripped by the settings before: the watchdog's bit is 1024.
    check(f"another's OUTP:PROT:CLE refused, the trip kept ({answer})",
          answer is not None and answer.split(";")[0] in ("1024", "1026") and
          answer.split(";", 1)[1].startswith('-203,"Command protected; held by SCPI'))
    owner.sendall(b"OUTP:PROT:CLE;:STAT:QUES:COND?;:OUTP:PROT:WDOG OFF;:SYST:LOCK:REL\n")
    cleared = read_line(owner)
    check(f"the owner's clears it ({cleared})", cleared in ("0", "2"))
    owner.close()
    other.close()


def both(server, port):
    held(server, port)
    taken_during_a_flood(server, port)
    tripped_under_the_lock(server, port)


against_demo_serve(sys.argv[1], both)
