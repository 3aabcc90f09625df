"""Shared by the Python tests: checks that count their failures as the shell tests do, bounded
waits, and a program started by the test whose standard error is kept line by line. Each suite's
own module (tests/scpi/scpi_support.py, tests/web/web_support.py) adds what only it needs."""
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

failures = 0


def check(what, condition, detail=""):
    global failures
    if condition:
        print(f"ok: {what}")
    else:
        failures += 1
        print(f"FAILED: {what} {detail}", file=sys.stderr)
    return condition


def finish():
    if failures:
        print(f"{failures} checks failed", file=sys.stderr)
        sys.exit(1)
    print("all checks passed")


def free_port():
    """A loopback port free now, for a server the test starts."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def readme_block(readme, first_line, language="yaml"):
    """The README's code block in `language` that starts with the line `first_line`, so that a
    test runs what the README shows."""
    text = open(readme, encoding="utf-8").read()
    for block in re.findall(rf"```{language}\n(.*?)```", text, re.S):
        if block.startswith(first_line + "\n"):
            return block
    raise SystemExit(f"the README has no {language} block starting {first_line!r}")


def eventually(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(step)


class Program:
    """A program started at once; its standard error is kept line by line."""

    def __init__(self, argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL):
        self.lines = []
        self._lock = threading.Lock()
        env = dict(os.environ, LC_ALL="C.UTF-8")
        # In a sanitized build a freed block sits in ASan's quarantine before it is reused,
        # which would count as memory the program keeps; a small quarantine keeps the memory
        # checks about the program. A plain build ignores the variable.
        options = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (options + ":" if options else "") + "quarantine_size_mb=4"
        self.process = subprocess.Popen(argv, stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE, env=env)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stderr:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def stderr(self):
        with self._lock:
            return list(self.lines)

    def told(self, pattern, group, seconds):
        """The port (the match's `group`) of the first standard error line matching `pattern`,
        None when none did within `seconds`."""
        def found():
            for line in self.stderr():
                match = pattern.search(line)
                if match:
                    return int(match.group(group))
            return None
        return eventually(found, seconds)

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS")

    def running(self):
        return self.process.poll() is None

    def stop(self, seconds=10):
        """SIGTERM, then the exit code; killed (and None) when it does not end in time."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.wait(seconds)

    def wait(self, seconds=10):
        try:
            code = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self._reader.join(2)
        return code

    def no_sanitizer_report(self):
        return not any("Sanitizer" in line or "runtime error:" in line for line in self.stderr())
