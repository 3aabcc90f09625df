"""Shared by the front-end's tests on a real broker: Debian's mosquitto on a free loopback port,
started and stopped by the test, and mosquitto_sub as the subscriber that keeps every message
it saw (retained or not) line by line. Every wait is bounded."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from web_support import eventually, free_port  # noqa: E402


class Broker:
    """mosquitto on 127.0.0.1, anonymous clients allowed, nothing kept across its restarts;
    `more`: lines of its configuration besides (a password file, an ACL)."""

    def __init__(self, more=""):
        self.port = free_port()
        self.work = tempfile.mkdtemp()
        config = os.path.join(self.work, "mosquitto.conf")
        with open(config, "w") as out:
            out.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                      f"persistence false\n{more}")
        self.log = open(os.path.join(self.work, "mosquitto.log"), "w")
        self.process = subprocess.Popen(["mosquitto", "-c", config], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        if not eventually(self._accepts, 10):
            raise RuntimeError("mosquitto did not listen")

    def _accepts(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def publish(self, topic, payload, retain=False, user=None, password=None):
        argv = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1", "-t", topic,
                "-m", payload]
        if retain:
            argv.append("-r")
        if user:
            argv += ["-u", user, "-P", password]
        subprocess.run(argv, check=True, timeout=10)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class Message:
    def __init__(self, retained, topic, payload):
        self.retained, self.topic, self.payload = retained, topic, payload

    def __repr__(self):
        return f"{'R ' if self.retained else ''}{self.topic} {self.payload}"


class Subscriber:
    """mosquitto_sub on `topics`, each message kept with whether it came retained."""

    def __init__(self, broker, topics=("#",)):
        argv = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1",
                "-F", "%r\t%t\t%p"]
        for topic in topics:
            argv += ["-t", topic]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._lock = threading.Lock()
        self._messages = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            retained, topic, payload = raw.decode("utf-8", "replace").rstrip("\n").split("\t", 2)
            with self._lock:
                self._messages.append(Message(retained == "1", topic, payload))

    def messages(self, topic=None, since=0):
        with self._lock:
            seen = self._messages[since:]
        return [m for m in seen if topic is None or m.topic == topic]

    def count(self):
        with self._lock:
            return len(self._messages)

    def wait_for(self, topic, wanted=lambda message: True, since=0, seconds=10.0):
        """The first message on `topic` from the `since`th on for which `wanted` holds."""
        def found():
            return next((m for m in self.messages(topic, since) if wanted(m)), None)
        return eventually(found, seconds, 0.01)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
