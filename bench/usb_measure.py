#!/usr/bin/python3
"""usb_measure.py BUILD: zdroj through the real libftdi1 and libusb on the emulated supply
(BUILD/tests/usb/emulated_supply), measured from outside on the current X display:

- a Set, from the click on "Nastavit" to the voltage readout changing on the screen;
- CTS, from the emulated chip raising it to the fuse indicator turning red; and the same with
  zdroj --listen while a SCPI client's 60 settings wait in line (a flood written at once);
- CPU of zdroj while idle on the emulated supply, next to zdroj-demo on the simulated one.

Clicks go through the XTEST extension and the screen is read with XGetImage, both from this
process, so no helper program's start-up is counted."""
import ctypes
import os
import random
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
preload = os.environ["ZDROJ_UMOCKDEV_PRELOAD"]
runs = int(os.environ.get("ZDROJ_BENCH_RUNS", "10"))
FLOOD = 60

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
Z_PIXMAP, ALL_PLANES = 2, 0xFFFFFFFFFFFFFFFF


def grab(x, y, width, height):
    """The pixels of a root-window region, as bytes (32 bits a pixel)."""
    image = x11.XGetImage(display, root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
    fields = ctypes.cast(image, ctypes.POINTER(ctypes.c_int))
    data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
    bytes_per_line = fields[11]
    pixels = ctypes.string_at(data, bytes_per_line * height)
    x11.XDestroyImage(image)
    return pixels


def click(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def wait_change(region, before, limit=3.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if grab(*region) != before:
            return time.monotonic()
        time.sleep(0.0005)
    raise SystemExit("the screen did not change within %.0f s" % limit)


def cpu_ns(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
            total += int(stat.read().split()[0])
    return total


class Supply:
    """The emulated supply with zdroj started on it."""

    def __init__(self, arguments=()):
        env = dict(os.environ, LD_PRELOAD=preload, LC_ALL="cs_CZ.UTF-8")
        self.tool = subprocess.Popen(
            [build + "/tests/usb/emulated_supply", build + "/zdroj", *arguments], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            bufsize=1)
        self.errors = []
        threading.Thread(target=lambda: self.errors.extend(self.tool.stderr), daemon=True).start()
        self.pid = int(self.ask("pid"))

    def port(self):
        """The port zdroj --listen told on standard error."""
        for _ in range(200):
            for line in list(self.errors):
                found = re.search(r"SCPI naslouchá na 127\.0\.0\.1:(\d+)", line)
                if found:
                    return int(found.group(1))
            time.sleep(0.05)
        raise SystemExit("zdroj --listen told no port")

    def ask(self, command):
        self.tool.stdin.write(command + "\n")
        return self.tool.stdout.readline().strip()

    def quit(self):
        self.ask("quit")
        self.tool.wait()


def window_origin(pid):
    """Top-left corner of the program's window on the root (no window manager: its own)."""
    for _ in range(200):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                                      capture_output=True, text=True).stdout
            values = dict(line.split("=") for line in geometry.split())
            return int(values["X"]), int(values["Y"])
        time.sleep(0.05)
    raise SystemExit("no window from %d" % pid)


def flood_trips():
    """CTS to the red indicator, each time while a SCPI client's FLOOD settings wait in line."""
    supply = Supply(["--listen", "127.0.0.1:0"])
    port = supply.port()
    ox, oy = window_origin(supply.pid)
    time.sleep(1)
    indicator = (ox + 308, oy + 196, 1, 1)
    lime = grab(*indicator)
    lines = "".join(f"VOLT {1 + index % 2};CURR 1\n" for index in range(FLOOD)).encode()
    trips = []
    for _ in range(runs):
        flood = socket.create_connection(("127.0.0.1", port))
        flood.sendall(lines)
        time.sleep(0.5 + random.uniform(0, 0.2))
        start = time.monotonic()
        supply.ask("fuse tripped")
        # Long enough for a flood that holds the loop until its end.
        trips.append(wait_change(indicator, lime, FLOOD * 0.2 + 10) - start)
        supply.ask("fuse holds")
        # A client gone takes its settings still in line with it (where it can).
        flood.close()
        deadline = time.monotonic() + FLOOD * 0.2 + 10
        while grab(*indicator) != lime and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.5 + random.uniform(0, 0.1))
    supply.quit()
    return trips


def main():
    supply = Supply()
    ox, oy = window_origin(supply.pid)
    time.sleep(1)
    # From the window's layout: the voltage readout, its scroll bar, the button, the indicator.
    readout = (ox + 24, oy + 128, 233, 113)
    bar_left, bar_right = (ox + 40, oy + 440), (ox + 568, oy + 440)
    button = (ox + 296, oy + 368)
    indicator = (ox + 308, oy + 196, 1, 1)

    sets = []
    for run in range(runs):
        # A step of the voltage bar, alternately up and down, so the readout always changes.
        click(*(bar_right if run % 2 == 0 else bar_left))
        time.sleep(0.3)
        before = grab(*readout)
        start = time.monotonic()
        click(*button)
        sets.append(wait_change(readout, before) - start)
        time.sleep(0.3)

    trips = []
    lime = grab(*indicator)
    for _ in range(runs):
        start = time.monotonic()
        supply.ask("fuse tripped")
        trips.append(wait_change(indicator, lime) - start)
        supply.ask("fuse holds")
        time.sleep(0.5)
        while grab(*indicator) != lime:
            time.sleep(0.01)
        # A random phase against the window's 100 ms poll, so the runs sample all of it.
        time.sleep(0.25 + random.uniform(0, 0.1))

    flooded = flood_trips()

    demo = subprocess.Popen([build + "/zdroj-demo"], stderr=subprocess.DEVNULL,
                            env=dict(os.environ, LC_ALL="cs_CZ.UTF-8"))
    window_origin(demo.pid)
    time.sleep(5)
    programs = {"zdroj on the emulated USB supply": supply.pid,
                "zdroj-demo on the simulated supply": demo.pid,
                "the emulation itself (the 'kernel')": supply.tool.pid}
    first = {name: cpu_ns(pid) for name, pid in programs.items()}
    time.sleep(20)
    idle = {name: (cpu_ns(pid) - first[name]) / 1e6 for name, pid in programs.items()}
    demo.terminate()
    demo.wait()
    supply.quit()

    ms = [s * 1000 for s in sets]
    print("Set, click to voltage readout [ms]: median %.1f, min %.1f, max %.1f (%d runs; aim <= 210)"
          % (statistics.median(ms), min(ms), max(ms), runs))
    ms = [s * 1000 for s in trips]
    print("CTS to red indicator [ms]:          median %.1f, min %.1f, max %.1f (%d runs; aim <= 110)"
          % (statistics.median(ms), min(ms), max(ms), runs))
    ms = [s * 1000 for s in flooded]
    print("CTS to red during a %d-setting flood: median %.1f, min %.1f, max %.1f (%d runs; aim < 150)"
          % (FLOOD, statistics.median(ms), min(ms), max(ms), runs))
    for name, value in idle.items():
        print("CPU over 20 s idle, %-37s %7.1f ms" % (name + ":", value))


main()
