#!/usr/bin/python3
"""scpi_clients_test.py ZDROJ_CTL: zdroj-ctl serve --demo as PyVISA and pymeasure see it: the
identity, a setting and its read-back, the error queue (its codes, its overflow, *CLS), *OPC?,
two clients at once each with its own queue, a trip that is over before they ask still in
their status registers, and a pymeasure instrument on it."""
import sys

from pymeasure.adapters import VISAAdapter
from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_range

from scpi_support import against_demo_serve, ask, check, eventually, visa


class Zdroj(Instrument):
    """The supply as a pymeasure user would write its driver."""

    voltage = Instrument.control(
        "VOLT?", "VOLT %.1f", "The output voltage in volts, 0 to 24 in steps of 0.1.",
        validator=strict_range, values=[0, 24])
    current_limit = Instrument.control(
        "CURR?", "CURR %.2f", "The current fuse in amperes, 0 to 2 in steps of 0.01.",
        validator=strict_range, values=[0, 2])
    measured_voltage = Instrument.measurement("MEAS:VOLT?", "The voltage the supply reports.")

    def __init__(self, port):
        super().__init__(VISAAdapter(f"TCPIP0::127.0.0.1::{port}::SOCKET", visa_library="@py",
                                     read_termination="\n", write_termination="\n",
                                     timeout=3000),
                         "zdroj", includeSCPI=True)


def errors(client, most=20):
    """The error queue read to its end, at most `most` entries."""
    found = []
    for _ in range(most):
        entry = ask(client, "SYST:ERR?")
        found.append(entry)
        if not entry.startswith("-"):
            break
    return found


def after_a_trip(port):
    """The supply reports 0 V after a trip; VOLT? still answers the setting, a lone CURR keeps its
    volts, and a client that never asked while the fuse was tripped finds the trip latched."""
    watcher = visa(port)
    check("the watcher's questionable event starts empty", ask(watcher, "STAT:QUES?") == "0")
    setter = visa(port)
    check("12 V with a 1,5 A fuse", ask(setter, "APPL 12,1.5;*OPC?") == "1")
    setter.write("CURR 1")  # 12 V into the demo's 10 ohms draws 1,2 A
    check("the fuse trips", eventually(lambda: ask(setter, "OUTP:PROT:TRIP?") == "1", 3))
    check("the supply reports 0 V", eventually(lambda: ask(setter, "MEAS:VOLT?") == "0.0", 3))
    answer = ask(setter, "VOLT?;CURR?;APPL?")
    check(f"VOLT?, CURR?, APPL? answer the setting ({answer})", answer == "12.0;1.00;12.0,1.00")
    answer = ask(setter, "CURR 1.5;*OPC?;:SYST:ERR?")
    check(f"a lone CURR 1.5 is confirmed ({answer})", answer == '1;0,"No error"')
    check("... with 12 V: the fuse holds again",
          eventually(lambda: ask(setter, "OUTP:PROT:TRIP?") == "0", 3))
    check("... and the supply reports 12 V",
          eventually(lambda: ask(setter, "MEAS:VOLT?") == "12.0", 3))
    answer = ask(watcher, "STAT:QUES:COND?;EVEN?;EVEN?")
    check(f"the watcher finds the trip latched once ({answer})", answer == "0;2;0")
    setter.close()
    watcher.close()


def run(_server, port):
    first = visa(port)
    identity = ask(first, "*IDN?")
    check(f"*IDN? ({identity})", identity.startswith("zdroj,Zdroj 0-24V 0-2A,0,"))

    first.write("VOLT 12.3;CURR 1.5")
    check("*OPC? after the setting", ask(first, "*OPC?") == "1")
    readBack = ask(first, "VOLT?;CURR?")
    check(f"the setting read back ({readBack})", readBack == "12.3;1.50")
    check("no error after a good setting", errors(first) == ['0,"No error"'])

    # The codes and texts of the standard, in the order they happened.
    first.write("VOLT 24.1")
    first.write("NONSENSE:HEADER 1")
    queue = errors(first)
    check(f"out of range, then an unknown header ({queue})", queue == [
        '-222,"Data out of range"', '-113,"Undefined header"', '0,"No error"'])
    check("a refused setting leaves the last one", ask(first, "VOLT?") == "12.3")

    # 20 errors in a queue of 16: the first 15 kept, the 16th place says it overflowed.
    first.write(";".join(["FOO"] * 20))
    queue = errors(first)
    check(f"overflow: 15 errors, then -350 ({queue})",
          queue == ['-113,"Undefined header"'] * 15 + ['-350,"Queue overflow"',
                                                       '0,"No error"'])
    first.write("FOO;FOO;FOO")
    first.write("*CLS")
    check("*CLS empties the queue", errors(first) == ['0,"No error"'])

    # Two clients at once: the supply is shared, the error queues are not.
    second = visa(port)
    second.write("BAR")
    check("the second client is served", ask(second, "*OPC?") == "1")  # BAR is done
    check("the other client's error is not in this one's queue",
          errors(first) == ['0,"No error"'])
    # Queries never wait for another client's setting: the second asks once the first's is made.
    check("the first client's setting made", ask(first, "VOLT 5;CURR 0.8;*OPC?") == "1")
    check("the first client's setting, seen by the second", ask(second, "VOLT?;CURR?") ==
          "5.0;0.80")
    check("the second client keeps its own error",
          errors(second) == ['-113,"Undefined header"', '0,"No error"'])

    # A trip that clears between two of a client's queries: every poll's fuse goes to each
    # session, so the status registers of clients that never asked while it lasted hold it.
    check("no questionable event yet",
          (ask(first, "STAT:QUES?"), ask(second, "STAT:QUES?")) == ("0", "0"))
    first.write("STAT:QUES:ENAB 2")  # the trip's event adds 8 to *STB?
    observer = visa(port)
    ask(observer, "APPL 12,1;*OPC?")  # 12 V into 10 ohms draws 1,2 A: the 1 A fuse trips
    check("the trip polled", eventually(lambda: ask(observer, "OUTP:PROT:TRIP?") == "1", 3))
    ask(observer, "APPL 0,0;*OPC?")
    check("the fuse holds again",
          eventually(lambda: ask(observer, "OUTP:PROT:TRIP?") == "0", 3))
    observer.close()
    status_byte = ask(first, "*STB?")
    check(f"*STB? has the questionable summary ({status_byte})",
          status_byte.isdigit() and int(status_byte) & 0x08 != 0)
    check("STAT:QUES? tells the trip that is over, once",
          (ask(first, "STAT:QUES?"), ask(first, "STAT:QUES?")) == ("2", "0"))
    check("the other client's STAT:QUES? tells it too", ask(second, "STAT:QUES?") == "2")
    second.close()
    first.close()

    supply = Zdroj(port)
    supply.voltage = 7.5
    supply.current_limit = 1.0
    volts, amperes = supply.voltage, supply.current_limit
    check(f"pymeasure: voltage and current fuse read back ({volts}, {amperes})",
          (volts, amperes) == (7.5, 1.0))
    # 7,5 V into the simulated supply's 10 ohms draws 0,75 A: held by 1 A, tripped by 0,25 A,
    # after which the supply reports 0 V.
    check("pymeasure: the measured voltage while the fuse holds",
          eventually(lambda: supply.measured_voltage == 7.5, 3))
    supply.current_limit = 0.25
    check("pymeasure: the measured voltage once the fuse tripped",
          eventually(lambda: supply.measured_voltage == 0.0 and
                     supply.ask("CURR:PROT:TRIP?").strip() == "1", 3))
    check(f"pymeasure's id ({supply.id})", supply.id.startswith("zdroj,"))
    supply.adapter.connection.close()

    after_a_trip(port)


def main():
    against_demo_serve(sys.argv[1], run)


main()
