"""The supervisor channel (--control) and the world file's events, through the
real launcher, a real C controller (wall-avoider) and a client on the socket:
the world held at 0 s, run until, step, pause; a robot placed, checked against
--log; events at a time and on entering a region; a supervised run recorded
and replayed byte for byte; malformed requests refused with the run going on;
bad events refused with one line and exit status 2; the socket's path refused
where it is not ours, and its mode.

Run with MIREVO_SIM and WALL_AVOIDER in the environment (tests/CMakeLists.txt)."""
import csv
import json
import os
import socket
import stat
import subprocess
import tempfile
import time

import pytest

SIM = os.environ["MIREVO_SIM"]
AVOIDER = os.environ["WALL_AVOIDER"]
LONGEST_WAIT = 60  # s: a bound on every wait below, never a pace

WORLD = {
    "width": 1000, "height": 1000,
    "robots": [{"address": 1, "x": 200, "y": 200, "heading": 0}, {"address": 2, "x": 800, "y": 800}],
}


@pytest.fixture
def work():
    with tempfile.TemporaryDirectory(prefix="mirevo-supervisor-test.") as folder:
        yield folder


def write_world(folder, world, name="world.json"):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(world, f)
    return path


class Supervised:
    """A launcher run with --control, and its channel."""

    def __init__(self, folder, world=WORLD, extra=(), speed="max"):
        self.folder = folder
        self.socket_path = os.path.join(folder, "control.sock")
        self.world = write_world(folder, world)
        self.stderr_path = os.path.join(folder, "launcher.err")
        with open(self.stderr_path, "w") as err:
            self.process = subprocess.Popen(
                [SIM, "--world", self.world, "--speed", speed, "--control", self.socket_path, *extra,
                 "--", AVOIDER, "1"], stdout=subprocess.DEVNULL, stderr=err)
        self.notes = []
        self.channel = self._connect()
        self.reader = self.channel.makefile("r", encoding="utf-8")

    def _connect(self):
        deadline = time.monotonic() + LONGEST_WAIT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("the launcher ended: " + self.stderr())
            if os.path.exists(self.socket_path):
                channel = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    channel.connect(self.socket_path)
                    channel.settimeout(LONGEST_WAIT)
                    return channel
                except (ConnectionRefusedError, FileNotFoundError):
                    channel.close()
            time.sleep(0.01)  # polling for the socket to appear, bounded by the deadline
        raise AssertionError("no socket at " + self.socket_path)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def send_line(self, line):
        self.channel.sendall(line.encode() + b"\n")

    def next_message(self):
        line = self.reader.readline()
        assert line, "the channel closed: " + self.stderr()
        return json.loads(line)

    def reply(self):
        """The next reply; notifications on the way are kept in self.notes."""
        while True:
            message = self.next_message()
            if "event" in message:
                self.notes.append(message)
                continue
            return message

    def ask(self, **request):
        self.send_line(json.dumps(request))
        return self.reply()

    def ok(self, **request):
        answer = self.ask(**request)
        assert answer.get("ok") is True, (request, answer)
        return answer

    def note(self, event, **match):
        """The first notification of `event` whose members match, waiting for it."""
        while True:
            for n in self.notes:
                if n["event"] == event and all(n.get(k) == v for k, v in match.items()):
                    self.notes.remove(n)
                    return n
            self.notes.append(self.next_message())

    def stop(self, status=0):
        self.ok(cmd="stop", status=status)
        ended = self.note("ended")
        assert self.process.wait(timeout=LONGEST_WAIT) == status, self.stderr()
        self.reader.close()
        self.channel.close()
        return ended


def robot(state, address):
    return next(r for r in state["robots"] if r["address"] == address)


def log_rows(path, address):
    with open(path, newline="") as f:
        return {row["time_s"]: row for row in csv.DictReader(f) if row["address"] == str(address)}


def test_held_at_start_then_run_until_step_and_pause(work):
    run = Supervised(work)
    hello = run.ok(cmd="hello", protocol=1, id="h")
    assert hello["id"] == "h" and hello["protocol"] == 1 and hello["held"] is True
    assert hello["time"] == 0.0 and hello["robots"] == [1, 2] and hello["step_s"] == 0.004
    first = robot(run.ok(cmd="state"), 1)
    assert (first["x"], first["y"]) == (200.0, 200.0)

    reached = run.ok(cmd="run", until=0.5, id=7)
    assert reached["id"] == 7 and reached["ns"] == 500_000_000
    # Held: the time stands still however long the supervisor looks.
    for _ in range(3):
        assert run.ok(cmd="time")["ns"] == 500_000_000
    at_half = robot(run.ok(cmd="state"), 1)
    assert at_half["x"] > 240, "the controller drove the robot on"
    assert at_half["left_speed"] == 30 and at_half["green"] == 60
    assert at_half["reported"]["prox"] == at_half["prox"], "without --noise it reports what it reads"

    stepped = run.ok(cmd="step", exchanges=5)
    assert stepped["packets"] >= reached["packets"] + 5 and stepped["ns"] > 500_000_000
    assert stepped["ns"] % 4_000_000 == 0 and run.ok(cmd="time")["ns"] == stepped["ns"]

    # A run to a time the world has passed is held where it is, at once.
    assert run.ok(cmd="run", until=0.1)["ns"] == stepped["ns"]

    run.ok(cmd="resume")
    paused = run.ok(cmd="pause")
    assert paused["ns"] >= stepped["ns"] and paused["ns"] % 4_000_000 == 0
    assert run.ok(cmd="time")["ns"] == paused["ns"]
    assert run.stop(status=0)["ns"] == paused["ns"]


def test_place_lift_and_put_back_as_the_log_shows(work):
    log = os.path.join(work, "run.csv")
    run = Supervised(work, extra=["--log", log])
    run.ok(cmd="run", until=1.0)
    run.ok(cmd="place", address=1, x=500, y=400, heading=90)
    placed = robot(run.ok(cmd="state"), 1)
    assert (placed["x"], placed["y"]) == (500.0, 400.0) and abs(placed["heading"] - 90) < 1e-4
    action = run.note("action", source="supervisor")
    assert action["ns"] == 1_000_000_000 and action["action"]["cmd"] == "place"
    run.ok(cmd="lift", address=2)
    run.ok(cmd="run", until=1.2)
    lifted = robot(run.ok(cmd="state"), 2)
    assert lifted["lifted"] is True and (lifted["x"], lifted["y"]) == (800.0, 800.0)
    run.ok(cmd="put_back", address=2, x=100, y=900)
    run.ok(cmd="run", until=1.3)
    run.stop()

    rows = log_rows(log, 1)
    before, after = rows["1.000"], rows["1.100"]
    assert float(before["x_mm"]) < 450, "the row at the step of the change shows the world just before it"
    # From (500, 400) facing +y: 0.1 s of driving straight on at 30 (150 mm/s).
    assert abs(float(after["x_mm"]) - 500) < 1 and 400 < float(after["y_mm"]) <= 416
    assert abs(float(after["heading_deg"]) - 90) < 1
    second = log_rows(log, 2)
    assert (second["1.200"]["x_mm"], second["1.200"]["y_mm"]) == ("800.0", "800.0")
    assert (second["1.300"]["x_mm"], second["1.300"]["y_mm"]) == ("100.0", "900.0")


def test_events_at_a_time_and_on_entering_a_region(work):
    world = dict(WORLD, events=[
        {"at": 0.5, "place": {"address": 2, "x": 500, "y": 900, "heading": 180}},
        {"when": {"address": 1, "enters": {"x": 300, "y": 0, "width": 100, "height": 1000}},
         "silence": {"address": 1}},
        {"at": 0.7, "battery": {"address": 2, "level": 800}},
    ])
    log, event_log = os.path.join(work, "run.csv"), os.path.join(work, "events.jsonl")
    run = Supervised(work, world, extra=["--log", log, "--event-log", event_log])
    run.ok(cmd="run", until=2.0)
    at_time = run.note("action", source="event 0")
    assert at_time["ns"] == 500_000_000 and at_time["action"]["x"] == 500
    battery = run.note("action", source="event 2")
    assert battery["ns"] == 700_000_000
    entered = run.note("action", source="event 1")
    assert entered["action"] == {"cmd": "silence", "address": 1, "on": True}
    state = run.ok(cmd="state")
    first, second = robot(state, 1), robot(state, 2)
    assert first["silenced"] is True and 799 < second["battery"] <= 800
    run.stop()

    rows = log_rows(log, 1)
    entry_row = min((t for t, r in rows.items() if float(r["x_mm"]) + 20 >= 300), key=float)
    # The robot's centre entered x >= 300 within the 100 ms before the first row that shows it there.
    assert float(entry_row) - 0.1 <= entered["time"] <= float(entry_row) + 0.1
    second_rows = log_rows(log, 2)
    assert second_rows["0.500"]["x_mm"] == "800.0" and second_rows["0.600"]["x_mm"] == "500.0"
    assert second_rows["0.800"]["battery"] == "800"

    # The event log has each action as it took effect, at the time the supervisor was told.
    with open(event_log) as f:
        actions = [e for e in map(json.loads, f) if e["event"] == "action"]
    assert [(a["source"], round(a["time_s"] * 1e9), a["action"]) for a in actions] == [
        (n["source"], n["ns"], n["action"]) for n in sorted([at_time, battery, entered], key=lambda n: n["ns"])]


@pytest.mark.parametrize("transport", [[], ["--usb"]], ids=["fast link", "emulated USB device"])
def test_a_supervised_run_replays_byte_for_byte(work, transport):
    world = dict(WORLD, events=[{"at": 0.3, "place": {"address": 2, "x": 600, "y": 200}},
                                {"when": {"address": 1, "enters": {"x": 350, "y": 0, "width": 50, "height": 1000}},
                                 "lift": {"address": 2}}])
    paths = {name: os.path.join(work, name) for name in ("run.csv", "run.json", "run.rec", "run.svg")}
    run = Supervised(work, world, extra=["--log", paths["run.csv"], "--metrics", paths["run.json"],
                                         "--record", paths["run.rec"], "--svg", paths["run.svg"], "--noise",
                                         *transport])
    run.ok(cmd="notify", every=25, contacts=True)
    run.ok(cmd="run", until=0.4)
    run.ok(cmd="place", address=1, x=250, y=500, heading=-30)
    run.ok(cmd="battery", address=1, level=850, at=0.9)
    run.ok(cmd="step", exchanges=7)
    run.ok(cmd="silence", address=1, on=True)
    run.ok(cmd="run", until=1.0)
    run.ok(cmd="silence", address=1, on=False)
    run.ok(cmd="run", until=2.5)
    assert run.note("step")["ns"] == 100_000_000
    run.stop()

    replayed = {name: os.path.join(work, "replay." + name.split(".")[1]) for name in ("run.csv", "run.json", "run.svg")}
    result = subprocess.run([SIM, "--replay", paths["run.rec"], "--log", replayed["run.csv"],
                             "--metrics", replayed["run.json"], "--svg", replayed["run.svg"]],
                            capture_output=True, text=True, timeout=LONGEST_WAIT)
    assert result.returncode == 0, result.stderr
    for name, copy in replayed.items():
        with open(paths[name], "rb") as a, open(copy, "rb") as b:
            assert a.read() == b.read(), name + " differs in the replay"
    rows = log_rows(paths["run.csv"], 1)
    assert rows["1.000"]["battery"] == "850"


BAD_LINES = [
    ("not json {", "not JSON"),
    ("[1, 2]", "not a JSON object"),
    ('{"id": 1}', "no \"cmd\""),
    ('{"cmd": "fly"}', "unknown command \"fly\""),
    ('{"cmd": "time", "when": 1}', "unknown key \"when\""),
    ('{"cmd": "hello", "protocol": 2}', "speaks protocol 1"),
    ('{"cmd": "place", "address": 1, "x": 500}', "\"y\""),
    ('{"cmd": "place", "address": 70000, "x": 500, "y": 500}', "\"address\""),
    ('{"cmd": "place", "address": 9, "x": 500, "y": 500}', "robot 9 is not in the world"),
    ('{"cmd": "place", "address": 2, "x": 200, "y": 200}', "does not fit"),
    ('{"cmd": "battery", "address": 1, "level": 5000}', "\"level\""),
    ('{"cmd": "silence", "address": 1, "on": "yes"}', "\"on\""),
    ('{"cmd": "put_back", "address": 1}', "is not lifted out"),
    ('{"cmd": "lift", "address": 1, "at": 0.1}', "past that time"),
    ('{"cmd": "run", "until": -1}', "\"until\""),
    ('{"cmd": "step", "exchanges": 0}', "\"exchanges\""),
    ('{"cmd": "stop", "status": 300}', "\"status\""),
    ('{"cmd": "notify", "every": -1}', "\"every\""),
    ("x" * (70 * 1024), "longer than 64 KiB"),
]


def test_malformed_requests_are_refused_and_the_run_goes_on(work):
    run = Supervised(work)
    run.ok(cmd="run", until=0.2)
    before = run.ok(cmd="state")
    for line, error in BAD_LINES:
        run.send_line(line)
        answer = run.reply()
        assert answer["ok"] is False and error in answer["error"], (line[:60], answer)
    assert run.ok(cmd="state") == before, "a refused request changes nothing"
    # Running, a change needs "at"; the refusal leaves the run as it was.
    run.ok(cmd="resume")
    refused = run.ask(cmd="place", address=1, x=500, y=500)
    assert refused["ok"] is False and "pause it first" in refused["error"]
    assert run.ok(cmd="run", until=0.6)["ns"] == 600_000_000
    assert robot(run.ok(cmd="state"), 1)["x"] > robot(before, 1)["x"]
    run.stop(status=4)


def test_a_second_supervisor_is_refused_and_the_first_leaving_lets_the_world_go(work):
    run = Supervised(work, extra=["--duration", "1"])
    run.ok(cmd="hello")
    other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    other.settimeout(LONGEST_WAIT)
    other.connect(run.socket_path)
    refusal = json.loads(other.makefile("r").readline())
    assert refusal == {"ok": False, "error": "another supervisor is connected"}
    other.close()
    assert stat.S_IMODE(os.stat(run.socket_path).st_mode) == 0o600
    run.reader.close()
    run.channel.close()
    assert run.process.wait(timeout=LONGEST_WAIT) == 0, run.stderr()
    assert "stopped the program after 1.0 s" in run.stderr()
    assert not os.path.exists(run.socket_path), "the socket goes with the run"


BAD_EVENTS = [
    ({"at": 1}, "events[0]: needs one of: place, lift, put_back, silence, battery"),
    ({"place": {"address": 1, "x": 100, "y": 100}}, "events[0]: needs \"at\" (seconds) or \"when\""),
    ({"at": -1, "lift": {"address": 1}}, "events[0].at: must be a time"),
    ({"at": 1, "lift": {"address": 1}, "silence": {"address": 1}}, "events[0].silence: an event does one thing"),
    ({"at": 1, "fly": {"address": 1}}, "events[0].fly: unknown key"),
    ({"at": 1, "place": {"address": 1, "x": 5000, "y": 100}}, "events[0].place.x: must lie inside the arena"),
    ({"at": 1, "place": {"address": 1, "x": 100}}, "events[0].place.y: is missing"),
    ({"at": 1, "battery": {"address": 1, "level": 2000}}, "events[0].battery.level: must be from 0 to 1023"),
    ({"at": 1, "lift": {"address": 9}}, "events[0].lift.address: robot 9 is not in the run"),
    ({"when": {"address": 9, "enters": {"x": 0, "y": 0, "width": 10, "height": 10}}, "lift": {"address": 1}},
     "events[0].when.address: robot 9 is not in the run"),
    ({"when": {"address": 1, "enters": {"x": 0, "y": 0, "width": 0, "height": 10}}, "lift": {"address": 1}},
     "events[0].when.enters.width: must be a positive number"),
]


@pytest.mark.parametrize("event, message", BAD_EVENTS)
def test_a_bad_event_is_refused_with_one_line(work, event, message):
    world = write_world(work, dict(WORLD, events=[event]))
    result = subprocess.run([SIM, "--world", world, "--speed", "max", "--", AVOIDER, "1"],
                            capture_output=True, text=True, timeout=LONGEST_WAIT)
    assert result.returncode == 2
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr


def refusal(work, control, *extra):
    world = write_world(work, WORLD)
    return subprocess.run([SIM, "--world", world, "--speed", "max", "--control", control, *extra, "--", AVOIDER, "1"],
                          capture_output=True, text=True, timeout=LONGEST_WAIT)


def test_the_socket_path_is_refused_where_it_is_not_ours(work):
    plain = os.path.join(work, "notes.txt")
    with open(plain, "w") as f:
        f.write("keep me\n")
    result = refusal(work, plain)
    assert result.returncode == 2 and "exists and is not a socket of ours" in result.stderr
    with open(plain) as f:
        assert f.read() == "keep me\n"

    listening = os.path.join(work, "busy.sock")
    other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    other.bind(listening)
    other.listen(1)
    result = refusal(work, listening)
    other.close()
    assert result.returncode == 2 and "another run listens there" in result.stderr

    log = os.path.join(work, "run.csv")
    result = refusal(work, log, "--log", log)
    assert result.returncode == 2 and "name one file" in result.stderr
    result = refusal(work, os.path.join(work, "world.json"))
    assert result.returncode == 2 and "which a run only reads" in result.stderr

    result = subprocess.run([SIM, "--control", os.path.join(work, "c.sock"), "--", AVOIDER, "1"],
                            capture_output=True, text=True, timeout=LONGEST_WAIT)
    assert result.returncode == 2 and "--control needs --lockstep or --speed" in result.stderr


def test_a_stale_socket_of_ours_is_replaced(work):
    stale = os.path.join(work, "control.sock")
    left = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    left.bind(stale)
    left.close()  # bound, never listening: what a killed run leaves
    run = Supervised(work)
    assert run.ok(cmd="run", until=0.1)["ns"] == 100_000_000
    run.stop(status=5)


def test_a_waiting_notification_holds_the_world_until_resumed(work):
    run = Supervised(work)
    run.ok(cmd="notify", every=10, wait=True)
    run.ok(cmd="resume")
    first = run.note("step")
    assert first["ns"] == 40_000_000 and [r["address"] for r in first["robots"]] == [1, 2]
    assert "prox" in first["robots"][0] and "reported" in first["robots"][0]
    assert run.ok(cmd="time")["held"] is True and run.ok(cmd="time")["ns"] == 40_000_000
    run.ok(cmd="place", address=2, x=500, y=500)  # held by the notification: changes act at once
    run.ok(cmd="resume")
    second = run.note("step")
    assert second["ns"] == 80_000_000 and robot(second, 2)["x"] == 500.0
    run.ok(cmd="notify", every=0)
    run.ok(cmd="resume")
    assert run.ok(cmd="run", until=0.5)["ns"] == 500_000_000
    assert not [n for n in run.notes if n["event"] == "step" and n["ns"] > 80_000_000]
    # Stopped while it runs: it stops where the world is held next.
    run.ok(cmd="resume")
    ended = run.stop(status=6)
    assert ended["ns"] >= 500_000_000


def fnv1a(data):
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return value


def test_a_recording_of_the_first_version_still_replays(work):
    world = write_world(work, WORLD)
    recording, log = os.path.join(work, "run.rec"), os.path.join(work, "run.csv")
    run = subprocess.run([SIM, "--world", world, "--speed", "max", "--duration", "0.5", "--record", recording,
                          "--log", log, "--", AVOIDER, "1"], capture_output=True, text=True, timeout=LONGEST_WAIT)
    assert run.returncode == 0, run.stderr
    with open(recording, "rb") as f:
        data = bytearray(f.read())
    magic = b"mirevo-sim recording\n"
    assert data.startswith(magic) and data[len(magic)] == 2
    data[len(magic)] = 1  # what a launcher before the supervisor wrote: the same records, no changes to the world
    data[-8:] = fnv1a(data[:-8]).to_bytes(8, "little")
    old = os.path.join(work, "old.rec")
    with open(old, "wb") as f:
        f.write(data)
    replayed = os.path.join(work, "replay.csv")
    result = subprocess.run([SIM, "--replay", old, "--log", replayed], capture_output=True, text=True,
                            timeout=LONGEST_WAIT)
    assert result.returncode == 0, result.stderr
    with open(log, "rb") as a, open(replayed, "rb") as b:
        assert a.read() == b.read()
