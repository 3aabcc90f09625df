#!/usr/bin/python3
"""scpi_vanished_peer_test.py ZDROJ_CTL: sixteen clients on another computer hold every slot of
zdroj-ctl serve --demo, and that computer vanishes without a word (its network gone): TCP
keepalive frees the slots, and a new client is served within 90 s.

The other computer is a network namespace joined to the test's own by a veth pair (addresses
from 192.0.2.0/24); the test makes both namespaces, so nothing leaves them. It needs root: as
another user it fails."""
import ctypes
import os
import socket
import subprocess
import sys
import time

from scpi_support import TOO_MANY, against_demo_serve, check, finish, read_line

CLONE_NEWNET = 0x40000000
SLOTS = 16
SERVER_ADDRESS, CLIENT_ADDRESS = "192.0.2.1", "192.0.2.2"
FREED_WITHIN_S = 90

libc = ctypes.CDLL(None, use_errno=True)


def enter(namespace_fd):
    if libc.setns(namespace_fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")


def ip(*arguments, pid=None):
    """ip in the test's namespace, or in the namespace of process `pid`."""
    prefix = ["nsenter", "-t", str(pid), "-n"] if pid else []
    subprocess.run(prefix + ["ip", *arguments], check=True)


def served(connection):
    try:
        connection.sendall(b"*IDN?\n")
        return (read_line(connection) or "").startswith("zdroj,")
    except OSError:
        return False


def run(server, port):
    # The other computer: a namespace held open by a process that only sleeps, joined to ours
    # by a veth pair.
    other = subprocess.Popen(["unshare", "--net", "sleep", "600"])
    try:
        time.sleep(0.3)
        ip("link", "add", "zs", "type", "veth", "peer", "name", "zc", "netns", str(other.pid))
        ip("addr", "add", f"{SERVER_ADDRESS}/24", "dev", "zs")
        ip("link", "set", "zs", "up")
        ip("addr", "add", f"{CLIENT_ADDRESS}/24", "dev", "zc", pid=other.pid)
        ip("link", "set", "zc", "up", pid=other.pid)

        # Sixteen clients from there, each served.
        own = os.open("/proc/self/ns/net", os.O_RDONLY)
        away = os.open(f"/proc/{other.pid}/ns/net", os.O_RDONLY)
        enter(away)
        try:
            remote = [socket.create_connection((SERVER_ADDRESS, port), timeout=10)
                      for _ in range(SLOTS)]
        finally:
            enter(own)
        check("sixteen clients from the other computer served",
              all(served(connection) for connection in remote))
        local = socket.create_connection(("127.0.0.1", port), timeout=3)
        check("every slot held: a local client is refused", read_line(local) == TOO_MANY)
        local.close()

        # The other computer vanishes: its link goes, and with it the veth's other end, so
        # nothing its clients' sockets send reaches the service any more.
        ip("link", "del", "zc", pid=other.pid)
        vanished = time.monotonic()
        first = None
        freed = None
        while time.monotonic() - vanished < FREED_WITHIN_S:
            connection = socket.create_connection(("127.0.0.1", port), timeout=3)
            if served(connection):
                freed = time.monotonic() - vanished
                connection.close()
                break
            first = first or "refused"
            connection.close()
            time.sleep(2)
        check("right after it vanished the slots were still held", first == "refused")
        check(f"a new client served within {FREED_WITHIN_S} s of the vanishing "
              f"({'after %.0f s' % freed if freed is not None else 'not served'})",
              freed is not None)
        for connection in remote:
            connection.close()
    finally:
        other.kill()
        other.wait()


def main():
    if os.geteuid() != 0:
        check("runs as root, to make its network namespaces", False)
        finish()
    # A namespace of the test's own, with only its loopback, which the service listens on as
    # well as on the veth.
    if libc.unshare(CLONE_NEWNET) != 0:
        check("a network namespace of its own", False, os.strerror(ctypes.get_errno()))
        finish()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    against_demo_serve(sys.argv[1], run, listen="0.0.0.0:0")


main()
