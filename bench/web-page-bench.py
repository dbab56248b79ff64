#!/usr/bin/python3
"""The live page with 100 robots: frames per second that headless Chromium
draws, and the launcher's CPU for serving the page, in % of one core: the whole
launcher with one tab open and with none, and the server's own threads
(the front door's and its connections', civetweb's and the tab's sender). Encoding the frames, on the launcher's
main thread, is measured by web-frames-bench.
  taskset -c 0,1 bench/web-page-bench.py [BUILD_DIR] [SECONDS]"""
import os
import re
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ticks = os.sysconf("SC_CLK_TCK")

sim = subprocess.Popen([f"{build}/sim/mirevo-sim", "--web", "0", "--world", f"{source}/sim/worlds/swarm.json",
                        "--count", "100", "--", f"{build}/tests/web-driver", "100"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
url = None
for line in sim.stderr:
    match = re.search(r"live page at (\S+)", line)
    if match:
        url = match.group(1)
        break


def cpu():
    with open(f"/proc/{sim.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def server_cpu():
    """CPU of the server's threads: the front door's, its connections', civetweb's and each tab's sender."""
    total = 0
    for task in os.listdir(f"/proc/{sim.pid}/task"):
        try:
            with open(f"/proc/{sim.pid}/task/{task}/stat") as f:
                name, rest = f.read().split("(", 1)[1].rsplit(")", 1)
        except OSError:
            continue
        if name.startswith("civetweb") or name in ("web-tab", "web-door", "web-connection"):
            fields = rest.split()
            total += int(fields[11]) + int(fields[12])
    return total / ticks


def measure(seconds):
    before, server, start = cpu(), server_cpu(), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    return (cpu() - before) / elapsed * 100, (server_cpu() - server) / elapsed * 100


options = webdriver.ChromeOptions()
for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--window-size=1400,900",
             "--user-data-dir=" + tempfile.mkdtemp()):
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
try:
    time.sleep(2)  # the program has started its link
    idle, _ = measure(seconds)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.get(url)
    time.sleep(2)
    drawn = driver.execute_script("return window.mirevoStats.drawn")
    start = time.monotonic()
    serving, threads = measure(seconds)
    fps = (driver.execute_script("return window.mirevoStats.drawn") - drawn) / (time.monotonic() - start)
    received = driver.execute_script("return window.mirevoStats.received")
    driver.quit()
finally:
    sim.terminate()
    sim.wait()
print(f"100 robots: {fps:.1f} frames/s drawn in Chromium ({received} frames received)")
print(f"launcher CPU: {idle:.1f} % of a core without a tab, {serving:.1f} % with one "
      f"(difference {serving - idle:+.1f} %); the server's threads: {threads:.1f} % of a core")
