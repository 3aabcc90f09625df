#!/usr/bin/python3
"""prometheus_lab_test.py EMULATED_SUPPLY ZDROJ_CTL README: the README's Prometheus across the lab,
taken from the README itself (its targets file, the lab's and the site's configuration; only the
hosts and ports put to loopback ones of the test's, the file's path to the test's own). Three
zdroj-ctl serve --http on emulated FT232R chips with the file's serials; Debian's prometheus with
the lab's configuration sees each one's zdroj_up with the file's serial, and zdroj_info with the
same serial from the program; a second prometheus with the site's configuration federates the
first and sees the three as well. promtool finds both configurations valid. Every wait is
bounded. Needs ZDROJ_UMOCKDEV_PRELOAD."""
import os
import re
import sys
import tempfile

import yaml

from web_support import EmulatedSupplyProgram, check, eventually, finish, readme_block
from prometheus_support import Prometheus  # after web_support, which finds tests/support

tool, ctl, readme = sys.argv[1], sys.argv[2], sys.argv[3]


def labels(prometheus, expression):
    """The labels of the instant vector's samples, [] for none; None when the API failed."""
    samples = prometheus.samples(expression)
    return None if samples is None else [sample["metric"] for sample in samples]


targets_text = readme_block(readme, "# zdroj-targets.yml")
lab_text = readme_block(readme, "# prometheus.yml of the lab")
site_text = readme_block(readme, "# prometheus.yml of the site")
entries = yaml.safe_load(targets_text)
serials = [entry["labels"]["serial"] for entry in entries]
check(f"the README's targets file: three pages, each with a serial ({serials})",
      len(entries) == 3 and all(len(entry["targets"]) == 1 for entry in entries))

programs = [EmulatedSupplyProgram([tool, "--supplies", serial, ctl, "serve", "--listen",
                                   "127.0.0.1:0", "--http", "127.0.0.1:0"])
            for serial in serials]
lab = site = None
try:
    ports = [program.http_port() for program in programs]
    check(f"three services told their pages' ports ({ports})", None not in ports)
    work = tempfile.mkdtemp()
    targets_file = os.path.join(work, "zdroj-targets.yml")
    addresses = [entry["targets"][0] for entry in entries]
    for address, port in zip(addresses, ports):
        targets_text = targets_text.replace(address, f"127.0.0.1:{port}")
    with open(targets_file, "w") as out:
        out.write(targets_text)
    lab_config = lab_text.replace("/etc/prometheus/zdroj-targets.yml", targets_file)
    check("the lab's configuration names the targets file",
          lab_config != lab_text and yaml.safe_load(lab_config))
    lab = Prometheus(lab_config)
    check("promtool: the lab's configuration is valid", lab.valid())
    instances = {f"127.0.0.1:{port}": serial for port, serial in zip(ports, serials)}

    def lab_sees_each(metric, label):
        samples = labels(lab, metric) or []
        # A serial the scrape renamed would be the file's, not the program's.
        return ({sample.get("instance"): sample.get(label) for sample in samples} == instances
                and not any("exported_serial" in sample for sample in samples))
    check("the lab's Prometheus: zdroj_up of each page with the file's serial",
          eventually(lambda: lab_sees_each("zdroj_up == 1", "serial"), 60, 0.5),
          str(labels(lab, "zdroj_up")))
    check("... and zdroj_info with the same serial, from the program",
          eventually(lambda: lab_sees_each("zdroj_info", "serial"), 10, 0.5),
          str(labels(lab, "zdroj_info")))

    federated = site_text.replace(re.search(r'targets: \["([^"]+)"\]', site_text).group(1),
                                  f"127.0.0.1:{lab.port}")
    site = Prometheus(federated)
    check("promtool: the site's configuration is valid", site.valid())

    def site_sees_each():
        samples = labels(site, 'zdroj_up{job="zdroj"} == 1') or []
        return sorted(sample.get("serial") for sample in samples) == sorted(serials)
    check("the site's Prometheus, by federation: the three supplies with their serials",
          eventually(site_sees_each, 90, 0.5), str(labels(site, "zdroj_up")))
finally:
    for prometheus in (site, lab):
        if prometheus:
            log = prometheus.stop()
            if "level=error" in log:
                print(log[-2000:])
    for program in programs:
        program.end()
finish()
