#!/usr/bin/python3
"""bench/windows_page_measure.py HTTP_PORT CONTROL_FILE [TRIPS]: CTS to red on the page of a
Windows program under wine on the stand-in FTD2XX.DLL (bench/windows_measure.sh starts it): one
headless Chromium page on 127.0.0.1:HTTP_PORT; `fuse=1` written into the stand-in's control file
raises CTS, and the time until the page's light turns red is taken from the page's own clock (a
MutationObserver; both clocks are this machine's). TRIPS trips (default 50); median and max.

Not part of the tests."""
import os
import random
import statistics
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "web"))
from web_support import browser  # noqa: E402

http, control = int(sys.argv[1]), sys.argv[2]
trips = int(sys.argv[3]) if len(sys.argv) > 3 else 50
with open(control) as file:
    holding = file.read()


def light(page):
    return page.execute_script("return document.getElementById('fuse-light').className")


def until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)


page = browser()
try:
    page.get(f"http://127.0.0.1:{http}/")
    until(lambda: light(page) == "light holds", 30)
    page.execute_script("""
        window.benchChanges = [];
        new MutationObserver(() => window.benchChanges.push(
            [Date.now(), document.getElementById('fuse-light').className]))
          .observe(document.getElementById('fuse-light'), {attributes: true});""")
    delays, missed = [], 0
    for _ in range(trips):
        # Each trip begins a poll's period after the last one ended, at a random phase: else the
        # light's return, seen just after a poll, would set every trip at the same distance
        # before the next poll.
        time.sleep(0.25 + random.uniform(0, 0.1))
        page.execute_script("window.benchChanges = [];")
        # Written whole at once: the stand-in reads the file again at every call.
        with open(control + ".new", "w") as file:
            file.write(holding + "fuse=1\n")
        sent = time.time() * 1000
        os.replace(control + ".new", control)
        red = []
        until(lambda: red.extend(at for at, name in page.execute_script(
            "return window.benchChanges") if name == "light tripped") or red, 5)
        if red:
            delays.append(red[0] - sent)
        else:
            missed += 1
        with open(control + ".new", "w") as file:
            file.write(holding)
        os.replace(control + ".new", control)
        until(lambda: light(page) == "light holds", 5)
    if delays:
        print(f"  CTS set to the light red (the poll is 100 ms): median "
              f"{statistics.median(delays):.1f} ms, min {min(delays):.1f}, max {max(delays):.1f} "
              f"({len(delays)} trips{f', {missed} never seen within 5 s' if missed else ''})")
    else:
        print(f"  no trip of {trips} reached the page within 5 s")
finally:
    page.quit()
