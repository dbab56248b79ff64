#!/usr/bin/env python3
"""mirevo-sim --web in headless Chromium (Selenium): the page loads without a
console error and draws every robot as an element with its data-address; the
drawn positions are the world's (the picture written at exit holds the same
poses); pause stops the positions and the simulated time, step advances one
exchange; clicking a robot, or picking it in the list, opens its panel with the
values the program reads from it over the link; many tabs, and a tab that
stops reading, do not hold the world up, and a tab dropped for not reading
connects again; the launcher's end closes the page's
connection; the page's speed sets the clock's pace, and the program's clock
stays the world's; a replay's timeline scrubs the recorded run back and forth,
its robots where the replay's log has them; a page of another origin can
neither open the run's WebSocket nor read its files, nor can a DNS name rebound
to this machine, while the page itself works; beyond loopback the page opens
with the printed URL's token, kept in a cookie scripts cannot read, and not
without it; --web refuses addresses that are not this machine's.
usage: web-page-test.py MIREVO_SIM WEB_DRIVER WALL_AVOIDER"""
import csv
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("skipped: no python3-selenium")
    sys.exit(77)

SIM, DRIVER, AVOIDER, CLIENT = sys.argv[1:5]
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not CHROMIUM or not os.path.exists(CHROMEDRIVER):
    print("skipped: no chromium or chromedriver")
    sys.exit(77)

failures = 0
work = tempfile.mkdtemp(prefix="mirevo-web-test.")


def check(name, condition):
    global failures
    print(("ok: " if condition else "FAILED: ") + name, flush=True)
    if not condition:
        failures += 1
    return condition


class Launcher:
    """mirevo-sim with --web 0: its URL from standard error, its program's output kept."""

    def __init__(self, *arguments, web="0"):
        self.process = subprocess.Popen([SIM, "--web", web, *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.lines, self.errors = [], []
        self.url_ready = threading.Event()
        threading.Thread(target=self.read, args=(self.process.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self.read, args=(self.process.stderr, self.errors), daemon=True).start()
        if not self.url_ready.wait(30):
            raise RuntimeError("no URL from the launcher: " + "".join(self.errors))

    def read(self, stream, into):
        for line in stream:
            into.append(line)
            match = re.search(r"(?:live|replay) page at (http://\S+)", line)
            if match:
                self.url = match.group(1)
                self.url_ready.set()

    def stop(self):
        """SIGTERM, which the launcher passes to its program; returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            return self.process.wait()


def browser(*flags):
    options = webdriver.ChromeOptions()
    for flag in flags:
        options.add_argument(flag)
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1400,900"):
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(dir=work))
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def wait(driver, condition, seconds=30):
    try:
        # An element read as the page redraws it is gone: asked again, not taken for a failure.
        WebDriverWait(driver, seconds, poll_frequency=0.05,
                      ignored_exceptions=[StaleElementReferenceException]).until(lambda d: condition())
        return True
    except Exception:
        return False


def body(driver, key):
    return driver.execute_script(f"return document.body.dataset.{key}")


def drawn(driver):
    return int(body(driver, "drawn") or 0)


def held_at(driver):
    """(exchanges, time) of the frame drawn last if the run was held then, else None."""
    state = driver.execute_script("const d = document.body.dataset; return [d.held, d.exchanges, d.time]")
    return (int(state[1]), float(state[2])) if state[0] == "true" else None


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def drawn_position(driver, address):
    """Where the robot is drawn, in the arena's millimetres (y up), read off its transform."""
    transform = driver.execute_script(
        f"return document.querySelector('#arena [data-address=\"{address}\"]').getAttribute('transform')")
    x, y = map(float, re.match(r"translate\(([-\d.e]+) ([-\d.e]+)\)", transform).groups())
    height = driver.execute_script("return Number(document.querySelector('#floor rect').getAttribute('height'))")
    return x, height - y


def svg_poses(path, address):
    """The start and end poses of a robot in the picture written at exit, arena millimetres."""
    tree = ElementTree.parse(path)
    ns = {"s": "http://www.w3.org/2000/svg"}
    height = float(tree.find(".//s:g[@id='floor']/s:rect", ns).get("height"))
    poses = {}
    for kind in ("start", "end"):
        circle = tree.find(f".//s:g[@class='{kind}-pose'][@data-address='{address}']/s:circle", ns)
        poses[kind] = (float(circle.get("cx")), height - float(circle.get("cy")))
    return poses


def stalled_reader(port):
    """A WebSocket client that shakes hands and then never reads."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /live HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % port)
    return s, s.recv(64).startswith(b"HTTP/1.1 101")


def listens_on_loopback_only(port):
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    local = [row[1] for row in rows if row[3] == "0A" and int(row[1].split(":")[1], 16) == port]
    return local == ["0100007F:%04X" % port]


# --- A swarm of 20 in lockstep: drawing, pause, step, tabs, ground truth -------
run = Launcher("--count", "20", "--lockstep", "--", DRIVER, "20")
port = int(run.url.rsplit(":", 1)[1].strip("/"))
check("the URL is on 127.0.0.1 with the port taken", re.fullmatch(r"http://127\.0\.0\.1:\d+/", run.url) is not None)
check("the server listens on 127.0.0.1 alone", listens_on_loopback_only(port))
driver = browser()
try:
    driver.get(run.url)
    check("the page draws frames", wait(driver, lambda: drawn(driver) > 5))
    robots = driver.find_elements(By.CSS_SELECTOR, "#arena [data-address]")
    check("20 robots are drawn, each an element with its data-address",
          sorted(int(r.get_attribute("data-address")) for r in robots) == list(range(1, 21)))
    check("the robot list shows all 20", len(driver.find_elements(By.CSS_SELECTOR, "#robot-list li")) == 20)
    check("the list shows replies per second", wait(driver, lambda: float(
        driver.find_element(By.CSS_SELECTOR, "#robot-list li[data-robot='3'] .rate").text or 0) > 1))

    # Another tab and a client that stops reading: the world and the first tab go on.
    stalled, shook = stalled_reader(port)
    check("a client that never reads is taken", shook)
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(run.url)
    check("a second tab gets frames", wait(driver, lambda: drawn(driver) > 5))
    second = driver.current_window_handle
    driver.switch_to.window(first)
    received = driver.execute_script("return window.mirevoStats.received")
    before = float(body(driver, "time"))
    check("with the stalled client, the first tab gets 50 more frames and simulated time moves on",
          wait(driver, lambda: driver.execute_script("return window.mirevoStats.received") > received + 50
               and float(body(driver, "time")) > before + 1))
    driver.switch_to.window(second)
    driver.close()
    driver.switch_to.window(first)

    # Pause: time and positions stand still while frames keep coming.
    driver.find_element(By.ID, "pause").click()
    check("pause shows the run paused", wait(driver, lambda: body(driver, "paused") == "true"))
    # The exchange in flight lands and the next one waits: from then on nothing moves.
    check("paused, the run is held at its next exchange", wait(driver, lambda: body(driver, "held") == "true"))
    count = drawn(driver)
    paused_at, exchanges = body(driver, "time"), int(body(driver, "exchanges"))
    positions = [drawn_position(driver, a) for a in (1, 7, 20)]
    check("paused, the page draws on", wait(driver, lambda: drawn(driver) > count + 10))
    check("paused, simulated time stands still", body(driver, "time") == paused_at)
    check("paused, the exchanges stand still", int(body(driver, "exchanges")) == exchanges)
    check("paused, the robots stand still", [drawn_position(driver, a) for a in (1, 7, 20)] == positions)
    driver.find_element(By.ID, "step").click()
    if not check("step lets one exchange through, and the run is held at the next",
                 wait(driver, lambda: held_at(driver) is not None and held_at(driver)[0] == exchanges + 1)):
        print("  the page:", driver.find_element(By.ID, "status").text, driver.execute_script("return window.mirevoStats"))
    stepped_to = held_at(driver)
    # The program's next packet comes 4 ms after its last, or later when it was slow: the world, which
    # steps in 4 ms, has moved on by one step or more.
    world_steps = (stepped_to[1] - float(paused_at)) / 0.004 if stepped_to else 0
    if not check("... with the world on by whole 4 ms steps", world_steps > 0.5
                 and abs(world_steps - round(world_steps)) < 1e-3):
        print("  paused at", paused_at, "stepped to", stepped_to)
    count = drawn(driver)
    check("... and no more", wait(driver, lambda: drawn(driver) > count + 10) and held_at(driver) == stepped_to)

    # Pick a robot in the list: its panel.
    driver.find_element(By.CSS_SELECTOR, "#robot-list li[data-robot='5']").click()
    check("picking robot 5 in the list opens its panel",
          wait(driver, lambda: driver.find_element(By.ID, "panel-address").text == "5"
               and driver.find_element(By.ID, "robot-panel").is_displayed()))
    check("the page has logged no console error", console_errors(driver) == [])
    status = run.stop()
    if not check("the launcher ends when its program is stopped", status == 143):
        print(f"  exit status {status}:\n" + "".join(run.errors)[-6000:])
    check("the launcher's end closes the page's connection",
          wait(driver, lambda: driver.find_element(By.ID, "status").text == "run ended"))
    stalled.close()
finally:
    driver.quit()
    run.stop()

# --- A run to its end: the page's last frame is the world's last state -------------
picture = os.path.join(work, "run.svg")
# The browser first: the run ends 8 s after it starts, and the launcher with it,
# and a Chromium that takes longer to start on a busy machine found it gone.
driver = browser()
try:
    run = Launcher("--count", "20", "--lockstep", "--duration", "8", "--svg", picture, "--", DRIVER, "20")
    driver.get(run.url)
    check("the page draws the run", wait(driver, lambda: drawn(driver) > 2))
    check("the run ends by itself and the page says so",
          wait(driver, lambda: driver.find_element(By.ID, "status").text == "run ended", 120))
    check("the launcher exits 0 after --duration", run.stop() == 0)
    with open(picture) as f:
        ended_at = re.search(r"([\d.]+) s simulated", f.read()).group(1)
    if not check("the page's last frame is at the end of the run, as the picture has it",
                 float(body(driver, "time")) >= 8 and f"{float(body(driver, 'time')):.1f}" == ended_at):
        print("  the page's last time:", body(driver, "time"), "the picture's:", ended_at)
    for address in range(1, 21):
        poses = svg_poses(picture, address)
        at = drawn_position(driver, address)
        if address in (3, 11):
            check(f"robot {address} has moved since its start",
                  abs(poses["end"][0] - poses["start"][0]) + abs(poses["end"][1] - poses["start"][1]) > 10)
        if not check(f"robot {address} is drawn where the world has it (the picture's end pose)",
                     all(abs(p - q) <= 0.11 for p, q in zip(at, poses["end"]))):
            print("  drawn", at, "world", poses["end"])
    check("the page has logged no console error", console_errors(driver) == [])
finally:
    driver.quit()
    run.stop()

# --- The speed from the page: 10x, then as fast as it goes; the program's clock stays the world's ---
def pace_over(driver, simulated):
    """Simulated seconds per wall second while `simulated` seconds of simulated time pass (None if they do not)."""
    start_wall, start = time.monotonic(), float(body(driver, "time"))
    if not wait(driver, lambda: float(body(driver, "time")) >= start + simulated, 120):
        return None
    return (float(body(driver, "time")) - start) / (time.monotonic() - start_wall)


def choose_speed(driver, value, shown):
    Select(driver.find_element(By.ID, "speed")).select_by_value(value)
    return wait(driver, lambda: body(driver, "speed") == shown)


# The fast link: the emulated USB device alone does not reach 10x in every build.
# 120 s: what passes at 1x, 10x and max and while the page changes the speed, and more.
run = Launcher("--count", "5", "--lockstep", "--fast-link", "--duration", "120", "--", DRIVER, "5", "--clock")
driver = browser()
try:
    driver.get(run.url)
    check("the page draws the run", wait(driver, lambda: drawn(driver) > 2))
    check("a lockstep run shows its speed, 1x", driver.find_element(By.ID, "speed").is_displayed()
          and Select(driver.find_element(By.ID, "speed")).first_selected_option.get_attribute("value") == "1"
          and body(driver, "speed") == "1")
    at_one = pace_over(driver, 1)
    if not check("at 1x simulated time keeps to the wall clock", at_one is not None and 0.5 < at_one < 1.15):
        print("  pace at 1x:", at_one)
    check("the clock takes 10x from the page", choose_speed(driver, "10", "10"))
    at_ten = pace_over(driver, 20)
    if not check("at 10x simulated time passes about ten times as fast as wall time, never faster",
                 at_ten is not None and 6 < at_ten < 10.8):
        print("  pace at 10x:", at_ten)
    shown = float(body(driver, "pace"))
    if not check("the page shows the pace reached", at_ten is not None and abs(shown - at_ten) < 0.3 * at_ten):
        print("  shown:", shown, "measured:", at_ten)
    check("the clock takes max from the page", choose_speed(driver, "max", "0"))
    at_max = pace_over(driver, 20)
    if not check("at max it is no slower than at 10x", at_max is not None and at_ten is not None and at_max > 0.8 * at_ten):
        print("  pace at max:", at_max, "at 10x:", at_ten)
    print(f"  paces: {at_one} at 1x, {at_ten} at 10x, {at_max} at max; the page showed {shown}")
    check("the run ends at its duration", wait(driver, lambda: driver.find_element(By.ID, "status").text == "run ended", 120))
    check("the launcher exits 0 after --duration", run.stop() == 0)
    clocks = [float(line.split()[1]) for line in run.lines if line.startswith("clock ")]
    # The program's last reading comes within one of its 10 ms pauses and an exchange of the end.
    if not check("the program's clock ran with the world's through every change of speed",
                 clocks and 119.9 < clocks[-1] <= 120.0 and float(body(driver, "time")) == 120):
        print("  the program's last clock:", clocks[-1:] or None, "the world's:", body(driver, "time"))
    check("the page has logged no console error", console_errors(driver) == [])
finally:
    driver.quit()
    run.stop()

# --- One robot standing before a box: the panel shows what the program reads -------
world = os.path.join(work, "wall.json")
with open(world, "w") as f:
    json.dump({"name": "box ahead", "width": 600, "height": 400, "floorGrey": 0.8,
               "obstacles": [{"type": "box", "x": 400, "y": 200, "width": 40, "height": 200, "name": "wall"}],
               "robots": [{"address": 1, "x": 352, "y": 200, "heading": 0}],
               # Late enough for the checks of the box ahead; then the page draws the arena as it has become.
               "events": [{"at": 10.0, "move_obstacle": {"name": "wall", "x": 150, "y": 200}}]}, f)
run = Launcher("--world", world, "--lockstep", "--", DRIVER, "1", "--still")
driver = browser()
try:
    driver.get(run.url)
    check("the page draws the one robot", wait(driver, lambda: drawn(driver) > 2))
    robot = driver.find_element(By.CSS_SELECTOR, "#arena [data-address='1']")
    robot.click()
    check("clicking the robot opens its panel", wait(driver, lambda: driver.find_element(By.ID, "robot-panel")
                                                      .is_displayed() and driver.find_element(By.ID, "panel-address").text == "1"))
    check("the robot is drawn selected", "selected" in driver.find_element(
        By.CSS_SELECTOR, "#arena [data-address='1']").get_attribute("class"))

    def panel():
        cells = {c.get_attribute("data-value"): c.text for c in driver.find_elements(By.CSS_SELECTOR, "#panel-values td")}
        return ("robot 1 prox " + " ".join(cells.get(f"prox-{s}", "") for s in range(8)) + " ground " +
                " ".join(cells.get(f"ground-{s}", "") for s in range(4)) + " battery " + cells.get("battery", ""))

    def program():
        return run.lines[-1].strip() if run.lines else ""

    check("the program reads its robot's values", wait(driver, lambda: program().startswith("robot 1 prox") and
                                                        " ground 0 0 0 0" not in program()))
    check("the panel shows the values the program reads over the link", wait(driver, lambda: panel() == program()))
    print("  panel:  ", panel(), "\n  program:", program())
    check("the robot sees the box ahead", int(program().split()[3]) > 100)
    check("the panel draws the proximity as bars",
          float(driver.find_element(By.CSS_SELECTOR, "#panel-body rect[data-sensor='0']").get_attribute("height")) > 0)

    def box_left():  # read in one script: the page redraws the obstacles as a change arrives
        return driver.execute_script(
            "return [...document.querySelectorAll('#obstacles rect')].map(b => parseFloat(b.getAttribute('x')))")

    check("the page draws the box where the file has it", box_left() == [380.0])
    if not check("moved by the world's event, the box is drawn where it went", wait(driver, lambda: box_left() == [130.0], 60)):
        print("  boxes drawn at", box_left(), "at", body(driver, "time"), "s; the program's last line:", program())
    check("and the program no longer sees it", wait(driver, lambda: int(program().split()[3]) < 50))
    check("the page has logged no console error", console_errors(driver) == [])
finally:
    driver.quit()
    run.stop()

# --- A replay: the timeline scrubs the recorded run, the robots where its log has them ----
recording, recorded_log = os.path.join(work, "run.rec"), os.path.join(work, "recorded.csv")
recorded = subprocess.run([SIM, "--count", "8", "--noise", "--speed", "max", "--duration", "6", "--record", recording,
                           "--log", recorded_log, "--log-every", "40", "--", DRIVER, "8"],
                          capture_output=True, text=True, timeout=120)
check("a run of 8 robots is recorded", recorded.returncode == 0)
replay_log = os.path.join(work, "replay.csv")
run = Launcher("--replay", recording, "--log", replay_log, "--log-every", "40")


def log_rows(path):
    """Every robot's position in the log, by the time of its row: {"1.240": {address: (x, y)}}."""
    rows = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            if row["address"]:  # not a movable object's row
                rows.setdefault(row["time_s"], {})[int(row["address"])] = (float(row["x_mm"]), float(row["y_mm"]))
    return rows


def page_state(driver):
    """The page's simulated time and where each robot is drawn (arena mm, y up), read between two draws."""
    time_text, robots = driver.execute_script("""
        const height = Number(document.querySelector('#floor rect').getAttribute('height'));
        const robots = {};
        for (const g of document.querySelectorAll('#arena [data-address]')) {
            const m = g.transform.baseVal.consolidate().matrix;
            robots[g.dataset.address] = [m.e, height - m.f];
        }
        return [document.body.dataset.time, robots];""")
    return float(time_text), {int(a): tuple(p) for a, p in robots.items()}


def where_logged(state, rows):
    """Whether every robot is drawn where the log has it at the page's time."""
    at, robots = state
    logged = rows.get(f"{at:.3f}")
    matches = logged is not None and sorted(logged) == sorted(robots) and all(
        abs(p - q) <= 0.11 for a in robots for p, q in zip(robots[a], logged[a]))
    if not matches:
        print(f"  at {at:.3f} s drawn {robots}\n  logged {logged}")
    return matches


def trail_points(driver, address):
    return driver.execute_script("""
        const robots = [...document.querySelectorAll('#robots [data-address]')].map(g => g.dataset.address);
        const trail = document.querySelectorAll('#trails polyline')[robots.indexOf(arguments[0])];
        return trail.getAttribute('points').trim().split(/\s+/).filter(p => p).length;""", str(address))


driver = browser()
try:
    driver.get(run.url)
    check("the replay's page draws frames", wait(driver, lambda: drawn(driver) > 5))
    check("it shows a replay, with its timeline", driver.find_element(By.ID, "mode").text == "replay"
          and driver.find_element(By.ID, "timeline").is_displayed())
    check("8 robots are drawn, and listed", len(driver.find_elements(By.CSS_SELECTOR, "#arena [data-address]")) == 8
          and len(driver.find_elements(By.CSS_SELECTOR, "#robot-list li")) == 8)
    check("the replay writes its log once its world reaches the end",
          wait(driver, lambda: any("served until" in line for line in run.errors)))
    rows = log_rows(replay_log)
    replayed_lines, recorded_lines = open(replay_log).read().splitlines(), open(recorded_log).read().splitlines()
    if not check("  ... the recorded run's log, byte for byte",
                 open(replay_log, "rb").read() == open(recorded_log, "rb").read()):
        print(f"  rows: {len(replayed_lines)} replayed, {len(recorded_lines)} recorded")
        for i, (replayed, recorded_row) in enumerate(zip(replayed_lines, recorded_lines)):
            if replayed != recorded_row:
                print(f"  first difference, line {i + 1}:\n    replayed {replayed}\n    recorded {recorded_row}")
                break
    check("it plays on the wall clock", wait(driver, lambda: float(body(driver, "time")) > 2.5))
    check("  ... its robots where the log has them", where_logged(page_state(driver), rows))
    driver.find_element(By.ID, "play").click()
    check("pause stops the replay", wait(driver, lambda: body(driver, "paused") == "true"))
    count = drawn(driver)
    later = page_state(driver)
    check("  ... and the page draws on, at the same time",
          wait(driver, lambda: drawn(driver) > count + 10) and page_state(driver) == later)

    # Scrub back: the slider dragged to the left, in steps.
    slider = driver.find_element(By.ID, "timeline-slider")
    width = slider.size["width"]
    actions = ActionChains(driver).move_to_element_with_offset(slider, int(width * (later[0] / 6 - 0.5)), 0)
    actions.click_and_hold()
    for _ in range(4):
        actions.move_by_offset(-int(width * 0.05), 0).pause(0.1)
    actions.release().perform()
    def at_slider():
        """The page shows the frame at the slider's value (its seeks have all been answered)."""
        t = page_state(driver)[0]
        return -1e-6 <= float(slider.get_attribute("value")) - t < 0.04
    check("dragging the slider back takes the replay back about 1.2 s",
          wait(driver, lambda: at_slider() and abs(page_state(driver)[0] - (later[0] - 1.2)) < 0.5))
    earlier = page_state(driver)
    check("  ... its robots back where the log has them then", where_logged(earlier, rows))
    check("  ... which is not where they were", max(abs(p - q) for a in later[1] for p, q in zip(
        later[1][a], earlier[1][a])) > 10)
    check("  ... with the trails of the 5 s before it, fetched from the launcher",
          wait(driver, lambda: int(body(driver, "filled") or 0) > earlier[0] / 0.04
               and trail_points(driver, 3) > earlier[0] / 0.04 * 0.8))
    for _ in range(10):
        slider.send_keys(Keys.ARROW_RIGHT)
    check("ten steps of the slider forward are 0.4 s on",
          wait(driver, lambda: f"{page_state(driver)[0]:.3f}" == f"{earlier[0] + 0.4:.3f}"))
    check("  ... its robots where the log has them", where_logged(page_state(driver), rows))
    at = page_state(driver)[0]
    driver.find_element(By.ID, "frame-step").click()
    check("step shows the next frame, 40 ms on",
          wait(driver, lambda: f"{page_state(driver)[0]:.3f}" == f"{at + 0.04:.3f}"))
    check("  ... its robots where the log has them", where_logged(page_state(driver), rows))
    driver.find_element(By.ID, "play").click()
    check("play goes on from there", wait(driver, lambda: page_state(driver)[0] > at + 0.5))
    slider.send_keys(Keys.END)
    check("the end of the slider is the end of the run, where the replay stops",
          wait(driver, lambda: body(driver, "paused") == "true" and page_state(driver)[0] == 6))
    check("  ... its robots where the log has them last", where_logged(page_state(driver), rows))
    check("the page has logged no console error", console_errors(driver) == [])
    status = run.stop()
    if not check("the replay ends with exit status 0 when stopped", status == 0):
        print(f"  exit status {status}:\n" + "".join(run.errors)[-6000:])
    check("  ... and closes the page's connection",
          wait(driver, lambda: driver.find_element(By.ID, "status").text == "run ended"))
finally:
    driver.quit()
    run.stop()

# --- A tab that reads nothing for over 5 s is dropped, and the page connects again -------
run = Launcher("--count", "100", "--lockstep", "--", DRIVER, "100")
driver = browser()
try:
    driver.get(run.url)
    check("a run of 100 robots draws", wait(driver, lambda: drawn(driver) > 5))
    # The page's script kept busy for 12 s: the tab stops reading, as one on a machine too busy to keep up may.
    driver.execute_script("const until = Date.now() + 12000; while (Date.now() < until);")
    check("a tab that read nothing for over 5 s has lost its connection, and opens it again",
          wait(driver, lambda: driver.execute_script("return window.mirevoStats.reconnects") >= 1))
    received = driver.execute_script("return window.mirevoStats.received")
    check("  ... and draws the run on", wait(driver, lambda: driver.execute_script("return window.mirevoStats.received")
                                             > received + 25 and driver.find_element(By.ID, "status").text == "live"))
    check("the page has logged no console error", console_errors(driver) == [])
finally:
    driver.quit()
    run.stop()

# --- A robot pushes a puck: the replay's page draws it where the log has it ------------
world = os.path.join(work, "puck.json")
with open(world, "w") as f:
    json.dump({"width": 1000, "height": 400,
               "obstacles": [{"type": "cylinder", "x": 136, "y": 200, "radius": 15, "movable": True, "mass": 0.01},
                             {"type": "box", "x": 500, "y": 330, "width": 60, "height": 30, "movable": True, "mass": 1}],
               "robots": [{"address": 1, "x": 100, "y": 200, "heading": 0}]}, f)
recording, recorded_log = os.path.join(work, "puck.rec"), os.path.join(work, "puck.csv")
recorded = subprocess.run([SIM, "--world", world, "--lockstep", "--speed", "max", "--duration", "3", "--record", recording,
                           "--log", recorded_log, "--log-every", "40", "--", CLIENT, "1", "40", "40"],
                          capture_output=True, text=True, timeout=120)
check("a robot pushing a puck is recorded", recorded.returncode == 0)
objects = {}  # {"1.240": {obstacle: (x, y)}}
with open(recorded_log) as f:
    for row in csv.DictReader(f):
        if not row["address"]:
            objects.setdefault(row["time_s"], {})[int(row["object"])] = (float(row["x_mm"]), float(row["y_mm"]))
run = Launcher("--replay", recording)


def drawn_objects(driver):
    """The page's time and where each movable object is drawn (arena mm, y up)."""
    time_text, drawn = driver.execute_script("""
        const height = Number(document.querySelector('#floor rect').getAttribute('height'));
        const drawn = {};
        for (const g of document.querySelectorAll('#objects [data-object]')) {
            const m = g.transform.baseVal.consolidate().matrix;
            drawn[g.dataset.object] = [m.e, height - m.f];
        }
        return [document.body.dataset.time, drawn];""")
    return f"{float(time_text):.3f}", {int(i): tuple(p) for i, p in drawn.items()}


def objects_where_logged(state):
    at, drawn = state
    logged = objects.get(at)
    matches = logged is not None and sorted(logged) == sorted(drawn) and all(
        abs(p - q) <= 0.11 for i in drawn for p, q in zip(drawn[i], logged[i]))
    if not matches:
        print(f"  at {at} s drawn {drawn}\n  logged {logged}")
    return matches


driver = browser()
try:
    driver.get(run.url)
    check("the page draws the two movable objects, not as fixed obstacles", wait(driver, lambda: len(
        driver.find_elements(By.CSS_SELECTOR, "#objects [data-object]")) == 2) and len(
        driver.find_elements(By.CSS_SELECTOR, "#obstacles *")) == 0)
    driver.find_element(By.ID, "timeline-slider").send_keys(Keys.END)
    check("at the end of the replay", wait(driver, lambda: body(driver, "paused") == "true" and body(driver, "time") == "3"))
    end = drawn_objects(driver)
    check("  ... the puck and the box are drawn where the log has them", objects_where_logged(end))
    check("  ... the puck pushed some 450 mm along, the box where it stood",
          end[1][0][0] > 136 + 400 and end[1][1] == (500, 330))
    check("the page has logged no console error", console_errors(driver) == [])
finally:
    driver.quit()
    run.stop()

# --- Pages of other origins: they can neither drive the run nor read it -------------
run = Launcher("--count", "3", "--lockstep", "--", DRIVER, "3")
port = int(run.url.rsplit(":", 1)[1].strip("/"))
# What another site the user has open would try: the run's WebSocket, commands
# through it, the run's files read by fetch.
attack = f"""<!doctype html><title>another site</title><script>
const result = {{socket: "pending", fetch: "pending"}};
window.result = result;
const socket = new WebSocket("ws://127.0.0.1:{port}/live");
socket.onopen = () => {{ result.socket = "open"; socket.send("pause"); socket.send("speed 1000"); }};
socket.onmessage = () => {{ result.socket = "read"; }};
socket.onclose = () => {{ if (result.socket === "pending") result.socket = "refused"; }};
fetch("http://127.0.0.1:{port}/live.js").then(r => r.text()).then(t => {{ result.fetch = "read " + t.length; }},
                                                                 () => {{ result.fetch = "refused"; }});
</script>"""


class AttackPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = attack.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AttackPage)
threading.Thread(target=other.serve_forever, daemon=True).start()
driver = browser("--host-resolver-rules=MAP rebound.test 127.0.0.1")
try:
    driver.get(run.url)
    check("the run's own page draws frames", wait(driver, lambda: drawn(driver) > 5))
    own = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(f"http://127.0.0.1:{other.server_address[1]}/")
    outcome = lambda: driver.execute_script("return window.result")
    check("a page of another origin (another port) cannot open the run's WebSocket",
          wait(driver, lambda: outcome()["socket"] != "pending") and outcome()["socket"] == "refused")
    check("  ... nor read the run's files", wait(driver, lambda: outcome()["fetch"] != "pending")
          and outcome()["fetch"] == "refused")
    print("  the other origin's attempts:", outcome())
    driver.get(f"http://rebound.test:{port}/")
    check("a DNS name rebound to this machine gets no page",
          "own address" in driver.find_element(By.TAG_NAME, "body").text
          and not driver.find_elements(By.ID, "arena"))
    driver.close()
    driver.switch_to.window(own)
    driver.get_log("browser")  # what the other page's refused requests logged
    received = driver.execute_script("return window.mirevoStats.received")
    check("the run's own page draws on, neither paused nor sped up by the other page",
          wait(driver, lambda: driver.execute_script("return window.mirevoStats.received") > received + 25)
          and body(driver, "paused") == "false" and body(driver, "speed") == "1")
    driver.find_element(By.ID, "pause").click()
    check("  ... and its own pause works", wait(driver, lambda: body(driver, "paused") == "true"))
    check("the page has logged no console error", console_errors(driver) == [])
finally:
    driver.quit()
    other.shutdown()
    run.stop()

# --- Beyond loopback: the printed URL's token, then its cookie ---------------------------
run = Launcher("--count", "3", "--lockstep", "--", DRIVER, "3", web="0.0.0.0:0")
base = re.sub(r"\?token=.*", "", run.url)
check("on 0.0.0.0 the printed URL carries a token", re.fullmatch(r"http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32}",
                                                                 run.url) is not None)
driver, stranger = browser(), browser()
try:
    driver.get(run.url)
    check("the printed URL opens the page, which draws frames", wait(driver, lambda: drawn(driver) > 5))
    check("  ... with the token out of the address bar", driver.current_url == base)
    check("  ... and kept where no script reads it", driver.execute_script("return document.cookie") == "")
    driver.get(base)
    check("the page opens again without the token in its URL", wait(driver, lambda: drawn(driver) > 5))
    stranger.get(base)
    check("a browser without the token gets no page", "needs its token" in stranger.find_element(By.TAG_NAME, "body")
          .text and not stranger.find_elements(By.ID, "arena"))
finally:
    driver.quit()
    stranger.quit()
    run.stop()

# --- Addresses --web refuses -------------------------------------------------------
for text, message in (("203.0.113.9:0", "203.0.113.9 is not an address of this machine"),
                      ("localhost:70000", "--web takes [ADDR:]PORT"),
                      ("[::1]:0", "IPv4 only"),
                      ("example.org:8080", "--web takes [ADDR:]PORT")):
    result = subprocess.run([SIM, "--web", text, "--", AVOIDER, "1"], capture_output=True, text=True, timeout=30)
    check(f"--web {text} is refused with a clear message", result.returncode == 2 and message in result.stderr)
with socket.socket() as taken:
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    busy = taken.getsockname()[1]
    result = subprocess.run([SIM, "--web", str(busy), "--", AVOIDER, "1"], capture_output=True, text=True, timeout=30)
    check("a port in use is told, before the program starts",
          result.returncode == 2 and f"cannot listen at 127.0.0.1:{busy}" in result.stderr)
    result = subprocess.run([SIM, "--replay", recording, "--web", str(busy)], capture_output=True, text=True, timeout=30)
    check("  ... and before a replay starts",
          result.returncode == 2 and result.stderr.startswith(f"mirevo-sim: --web: cannot listen at 127.0.0.1:{busy}")
          and result.stderr.count("\n") == 1)

shutil.rmtree(work, ignore_errors=True)
print(f"{failures} failed")
sys.exit(1 if failures else 0)
