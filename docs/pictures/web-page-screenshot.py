#!/usr/bin/env python3
"""The screenshot of the live page (web-page.png): 100 robots in the swarm hall
driven by the live page's test driver (tests/web-driver.c), robot 42's panel
open after 20 s of simulated time, taken by headless Chromium through Selenium
at 1400 x 900. Each run catches the swarm elsewhere, so the test does not
compare it; `make pictures` takes it again.

usage: web-page-screenshot.py BUILD_FOLDER SOURCE_FOLDER OUT.png"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SECONDS = 20


def main():
    build, source, out = sys.argv[1:4]
    launcher = subprocess.Popen([f"{build}/sim/mirevo-sim", "--world", f"{source}/sim/worlds/swarm.json",
                                 "--count", "100", "--lockstep", "--web", "0", "--", f"{build}/tests/web-driver", "100"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
    profile = tempfile.mkdtemp(prefix="web-page-screenshot.")
    driver = None
    try:
        url = None
        for line in launcher.stderr:
            match = re.search(r"live page at (http://\S+)", line)
            if match:
                url = match.group(1)
                break
        if url is None:
            sys.exit("web-page-screenshot.py: the launcher gave no URL")
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--window-size=1400,900", "--hide-scrollbars", "--user-data-dir=" + profile):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                  options=options)
        driver.get(url)
        wait = WebDriverWait(driver, 120, poll_frequency=0.1)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#robot-list li")) == 100)
        wait.until(lambda d: float(d.find_element(By.ID, "time").text or 0) >= SECONDS)
        driver.find_element(By.CSS_SELECTOR, "#robot-list li[data-robot='42']").click()
        wait.until(lambda d: d.find_element(By.ID, "robot-panel").is_displayed())
        time.sleep(1)  # the panel's plot and bars draw on the next frames
        driver.save_screenshot(out + ".part.png")
        os.replace(out + ".part.png", out)
    finally:
        if driver is not None:
            driver.quit()
        os.killpg(launcher.pid, signal.SIGTERM)
        launcher.wait(30)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
