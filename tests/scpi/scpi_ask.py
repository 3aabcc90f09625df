#!/usr/bin/python3
"""scpi_ask.py PORT COMMAND...: sends each COMMAND to the SCPI service on 127.0.0.1:PORT through
PyVISA, one line each, and prints the answer of each that has a query (a line of its own);
exit code 1 when one is not answered within 3 s."""
import sys

import pyvisa


def main():
    manager = pyvisa.ResourceManager("@py")
    client = manager.open_resource(f"TCPIP0::127.0.0.1::{sys.argv[1]}::SOCKET",
                                   read_termination="\n", write_termination="\n", timeout=3000)
    try:
        for command in sys.argv[2:]:
            if "?" in command:
                print(client.query(command), flush=True)
            else:
                client.write(command)
    except pyvisa.errors.VisaIOError as failure:
        print(f"scpi_ask.py: {command}: {failure}", file=sys.stderr)
        return 1
    finally:
        client.close()
    return 0


sys.exit(main())
