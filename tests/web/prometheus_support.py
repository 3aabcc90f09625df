"""Shared by the metrics' tests: Debian's prometheus on a free loopback port with a configuration
of the test's, its data in a folder of its own, read through its HTTP API. Every wait is
bounded."""
import json
import os
import shutil
import subprocess
import tempfile
import urllib.parse
import urllib.request

from program_checks import free_port


class Prometheus:
    """`config`: the text of prometheus.yml; `files`: more files beside it, by name (rules)."""

    def __init__(self, config, files=None):
        self.folder = tempfile.mkdtemp()
        self.port = free_port()
        for name, text in (files or {}).items():
            with open(os.path.join(self.folder, name), "w") as out:
                out.write(text)
        self.config = os.path.join(self.folder, "prometheus.yml")
        with open(self.config, "w") as out:
            out.write(config)
        self.log = open(os.path.join(self.folder, "prometheus.log"), "w")
        self.process = subprocess.Popen(
            ["prometheus", f"--config.file={self.config}",
             f"--storage.tsdb.path={self.folder}/data",
             f"--web.listen-address=127.0.0.1:{self.port}"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

    def valid(self):
        return subprocess.run(["promtool", "check", "config", self.config],
                              capture_output=True, timeout=30).returncode == 0

    def ready(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/-/ready",
                                        timeout=2) as answer:
                return answer.status == 200
        except OSError:
            return False

    def samples(self, expression):
        """The instant vector's samples as the API gives them, [] for none; None when the API
        failed."""
        url = (f"http://127.0.0.1:{self.port}/api/v1/query?"
               + urllib.parse.urlencode({"query": expression}))
        try:
            with urllib.request.urlopen(url, timeout=5) as answer:
                body = json.loads(answer.read())
        except (OSError, ValueError):
            return None
        if body.get("status") != "success":
            return None
        return body["data"]["result"]

    def stop(self):
        """Ends it and gives its log."""
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        log = open(os.path.join(self.folder, "prometheus.log")).read()
        shutil.rmtree(self.folder, ignore_errors=True)
        return log
