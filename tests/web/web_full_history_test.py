#!/usr/bin/python3
"""web_full_history_test.py FULL_HISTORY_SERVER: the page in headless Chromium with a full day's
history in the ring (tests/web/full_history_server.cpp) while a change is pushed about ten times
a second for a minute: the plot holds a bounded number of points with every trip of its hour
kept, the page handles every pushed change, and a change is no older when the page shows it
after a minute of pushes than after the first seconds. Then hours of changes fed to the page's
stream at once: the page thins its own plot, keeping every trip. The ages themselves are measured in
bench/web_measure.py; the bounds here are generous, for a shared machine."""
import statistics
import sys

from web_support import Program, browser, check, eventually, finish, follow_changes, shows

# The server's synthetic day: 2^18 changes, the last hour's 36,000 at every poll (100 ms), a trip
# every thousandth change; then its settings count 1..200.
TRIP_EVERY_MS = 1000 * 100
CYCLE = 200
PUSH_SECONDS = 60
# Keeps the page's event streams where the test can give them messages of its own.
CATCH_STREAMS = """
window.testStreams = [];
const BrowsersEventSource = window.EventSource;
window.EventSource = function (url) {
  const source = new BrowsersEventSource(url);
  window.testStreams.push(source);
  return source;
};
window.EventSource.CLOSED = BrowsersEventSource.CLOSED;
"""
# Feeds `count` changes 100 ms apart after the page's newest point, in messages of 1,000 as a
# stream that catches up sends them, a trip of three changes every 500th; their trips' times.
FEED = """
const [count, state] = arguments;
const points = window.zdrojPage.points();
let time = points[points.length - 1][0];
const trips = [];
for (let sent = 0; sent < count; sent += 1000) {
  const more = [];
  for (let i = sent; i < sent + 1000; ++i) {
    time += 100;
    if (i % 500 === 0) trips.push(time);
    more.push([time, i % 240, i % 240, 150, i % 500 < 3]);
  }
  const message = Object.assign({}, state, {points: more});
  window.testStreams[window.testStreams.length - 1].onmessage({data: JSON.stringify(message)});
}
return trips;
"""

program = Program([sys.argv[1]])
page = None
try:
    http = program.http_port()
    check("the server told its page's port", http is not None, str(program.stderr()))
    page = browser("cs-CZ")
    page.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": CATCH_STREAMS})
    page.get(f"http://127.0.0.1:{http}/")
    check("connected", shows(page, "connection", "Spojeno, zdroj hlídán.") is True)

    # The hour's 36,000 changes; the plot holds a few thousand.
    points = page.execute_script("return window.zdrojPage.points()")
    check(f"the plot's points bounded ({len(points)})", 1000 < len(points) <= 5000)
    times = [p[0] for p in points]
    check("the points in order", times == sorted(times) and len(set(times)) == len(times))
    # Thinned, each trip of the hour keeps its start and its end.
    starts = [p[0] for i, p in enumerate(points) if p[4] and i > 0 and not points[i - 1][4]]
    ends = [p[0] for i, p in enumerate(points) if not p[4] and i > 0 and points[i - 1][4]]
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    check(f"every trip of the hour kept ({len(starts)} trips)",
          len(starts) >= 35 and all(abs(gap - TRIP_EVERY_MS) < 1000 for gap in gaps), str(gaps))
    check("each trip's end kept", len(ends) >= len(starts) and
          all(any(0 < end - start < 2000 for end in ends) for start in starts))

    changes = follow_changes(page, PUSH_SECONDS)
    settings = [change for change in changes if 1 <= (change[0][2] or 0) <= CYCLE]
    check(f"pushes handled for a minute ({len(changes)})", len(changes) > 10 * PUSH_SECONDS / 3)
    missed = [(a[0][2], b[0][2]) for a, b in zip(settings, settings[1:])
              if b[0][2] not in (a[0][2], a[0][2] % CYCLE + 1)]
    check("no setting missed", not missed, str(missed[:10]))
    ages = [handled - change[0] for change, handled in changes]
    first = [age for (change, handled), age in zip(changes, ages) if handled - changes[0][1] < 5000]
    last = [age for (change, handled), age in zip(changes, ages)
            if changes[-1][1] - handled < 5000]
    early, late = statistics.median(first), statistics.median(last)
    check(f"a change's age stays bounded (median {statistics.median(ages):.0f} ms, "
          f"max {max(ages):.0f} ms)", max(ages) < 2000)
    check(f"no later after a minute (median {late:.0f} ms) than at first ({early:.0f} ms)",
          late < early + 100)
    # The plot was drawn on meanwhile: its window follows the time.
    lag = page.execute_script("return Date.now() - window.zdrojPage.plot().xAxisRange()[1]")
    check(f"the plot follows the time ({lag} ms behind)", 0 <= lag < 2000)
    held = len(page.execute_script("return window.zdrojPage.points()"))
    check(f"the plot's points still bounded after a minute of pushes ({held})", held <= 5000)

    # Hours more of changes, more than the page holds: it thins its plot itself.
    state = {"type": "state", "fuseTripped": False, "readouts": [0, 0], "programmed": [0, 0],
             "serial": ""}
    trips = page.execute_script(FEED, 30000, state)
    points = page.execute_script("return window.zdrojPage.points()")
    times = [p[0] for p in points]
    check(f"30,000 changes more: the plot bounded ({len(points)})", len(points) <= 5000)
    check("... in order, the newest held", times == sorted(times) and
          times[-1] == trips[-1] + 499 * 100)
    starts = {p[0] for i, p in enumerate(points) if p[4] and not points[i - 1][4]}
    ends = [p[0] for i, p in enumerate(points) if not p[4] and points[i - 1][4]]
    check(f"... every trip kept ({len(trips)})", starts.issuperset(trips),
          str(sorted(set(trips) - starts)[:5]))
    check("... each with its end", all(trip + 300 in ends for trip in trips))
finally:
    if page is not None:
        page.quit()
    program.stop()
finish()
