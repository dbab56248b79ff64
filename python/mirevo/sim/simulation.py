"""A supervised run: mirevo-sim with --control, driven from Python between
two world steps, its program running unchanged."""

import os
import subprocess
import tempfile
import threading
from types import SimpleNamespace

from .channel import Channel
from .errors import LauncherDied, LauncherFailed, ProgramEnded
from .launcher import find_launcher, option_arguments
from .run import failure

STARTING_WAIT = 60  # wall seconds for the launcher to open its channel: a bound, not a pace
ENDING_WAIT = 30  # wall seconds for it to exit once stopped, before it is killed


def robot(state):
    """A robot's state as attributes: robot.x, robot.contacts["wall"], ..."""
    return SimpleNamespace(**state)


# A robot's state under the log's column names, where the log has the value.
LOG_NAMES = {"x": "x_mm", "y": "y_mm", "heading": "heading_deg", "speed": "speed_mm_s",
             "turn_rate": "turn_rate_deg_s"}


def log_row(time, state):
    row = {"time_s": round(time, 3), "address": state["address"], "x_mm": state["x"], "y_mm": state["y"],
           "heading_deg": state["heading"]}
    for key, value in state.items():
        if key == "contacts":
            row.update({f"{what}_contact": int(touching) for what, touching in value.items()})
        else:
            _put(row, LOG_NAMES.get(key, key), value)
    return row


def _put(row, name, value):
    if isinstance(value, list):
        row.update({f"{name}{i}": v for i, v in enumerate(value)})
    elif isinstance(value, dict):
        for inner, value_inner in value.items():
            _put(row, f"{name}_{inner}", value_inner)
    else:
        row[name] = int(value) if isinstance(value, bool) else value


class Step(SimpleNamespace):
    """The world held at a time of Simulation.steps(): time, robots (by
    address) and contacts (those that began since the step before)."""


class Simulation:
    """A run of PROGRAM (a list: the program and its arguments) under
    mirevo-sim, supervised over its control channel:

        with Simulation(world="swarm", count=20, seed=7, noise=True, program=["./my-controller"]) as sim:
            sim.run_until(10.0)
            sim.place(3, x=500, y=300, heading=90)
            for step in sim.steps(every=0.1, until=60.0):
                print(step.time, step.robots[3].x, step.contacts)
            frame = sim.log_frame()

    The keywords are the launcher's options, as for sweep() (speed "max"
    unless given; log="run.csv" writes the launcher's log too). The world is
    held at 0 s until told to run; every change acts while it is held, at a
    simulated time that does not depend on the wall clock. Leaving the block
    stops the run (exit status 0) unless it has ended. Errors of the run are
    exceptions: ProgramEnded, CommandRefused, LauncherDied, LauncherFailed."""

    def __init__(self, program, launcher=None, stdin=None, **options):
        if isinstance(program, str) or not program:
            raise TypeError("program is a list: the program and its arguments, e.g. ['./my-controller', '1']")
        options.setdefault("speed", "max")
        self._arguments = option_arguments(options)
        self._program = [str(p) for p in program]
        self._launcher, self._stdin = launcher, stdin
        self._every_ms = int(options.get("log_every") or 100)
        self._rows, self._contacts, self._actions = [], [], []
        self._notes = threading.Lock()
        self._ended = None  # the "ended" notification
        self.process = self.channel = None
        self.status = None  # the launcher's exit status once it has exited
        self._said = None  # its stderr, once the run's folder is gone

    # --- the run's life -------------------------------------------------

    def __enter__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="mirevo-simulation-")
        socket_path = os.path.join(self._folder.name, "control.sock")
        self._stderr_path = os.path.join(self._folder.name, "launcher.err")
        command = [find_launcher(self._launcher), *self._arguments, "--control", socket_path, "--",
                   *self._program]
        with open(self._stderr_path, "w") as stderr:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE if self._stdin else subprocess.DEVNULL,
                                            stderr=stderr, text=True)
        if self._stdin:
            self.process.stdin.write(self._stdin)
            self.process.stdin.close()
        self.channel = Channel.connect(socket_path, self.process, self._notified, STARTING_WAIT)
        if self.channel is None:
            status = self._finish_process(kill=True)
            self._close_folder()
            raise LauncherFailed(failure(self.stderr(), f"mirevo-sim did not start the run (status {status})"))
        hello = self._ask("hello", protocol=1)
        self._step_s = hello["step_s"]
        self.robots = hello["robots"]
        self._ask("notify", every=max(1, round(self._every_ms / 1000 / self._step_s)), contacts=True)
        start = self._ask("state")  # the log's first rows, at 0 s
        with self._notes:
            self._rows[:0] = [log_row(start["time"], state) for state in start["robots"]]
        return self

    def __exit__(self, kind, error, trace):
        try:
            if self._ended is None and not self.channel.closed.is_set():
                self.channel.request("stop", status=0)
        except Exception:
            pass  # ending anyway
        finally:
            self.channel.close()
            self._finish_process(kill=False)
            self._close_folder()
        return False

    def _close_folder(self):
        self._said = self.stderr()  # kept for after the run
        self._folder.cleanup()

    def _finish_process(self, kill):
        if kill and self.process.poll() is None:
            self.process.kill()
        try:
            self.status = self.process.wait(timeout=ENDING_WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.status = self.process.wait()
        return self.status

    def stderr(self):
        """What the launcher (and the program) wrote on stderr so far."""
        if self._said is not None:
            return self._said
        with open(self._stderr_path, errors="replace") as f:
            return f.read()

    def stop(self, status=0):
        """End the run: the program is stopped and the launcher exits with STATUS."""
        self._ask("stop", status=status)
        self.channel.closed.wait()
        self._finish_process(kill=False)

    # --- what the world tells ------------------------------------------

    def _notified(self, message):
        event = message["event"]
        with self._notes:
            if event == "step":
                self._rows += [log_row(message["time"], state) for state in message["robots"]]
            elif event == "contact":
                self._contacts.append(SimpleNamespace(time=message["time"], address=message["address"],
                                                      with_=message["with"]))
            elif event == "action":
                self._actions.append(message)
            elif event == "ended":
                self._ended = message

    def _ask(self, command, **arguments):
        reply = self.channel.request(command, **arguments)
        if reply is not None:
            return reply
        # The run is over: say how, once the launcher has closed the channel.
        self.channel.closed.wait()
        if self._ended is not None:
            raise ProgramEnded(self._ended.get("status"), self._ended.get("time"))
        status = self._finish_process(kill=False)
        raise LauncherDied(status, failure(self.stderr(), "").lstrip(": "))

    # --- time -----------------------------------------------------------

    @property
    def time(self):
        """Simulated seconds since the start."""
        return self._ask("time")["time"]

    def run_until(self, time):
        """Run the world up to TIME (seconds) and hold it there."""
        return self._ask("run", until=time)["time"]

    def pause(self):
        return self._ask("pause")["time"]

    def resume(self):
        self._ask("resume")

    def step(self, exchanges=1):
        """Let EXCHANGES more command packets reach the world, and hold it."""
        return self._ask("step", exchanges=exchanges)["time"]

    def steps(self, every, until):
        """Hold the world every EVERY seconds up to UNTIL and give a Step at
        each, from EVERY after the time now; the loop's body acts on the held
        world."""
        start = self.time
        count = 1
        while round(start + count * every, 9) <= until + 1e-9:
            held = self.run_until(round(start + count * every, 9))
            state = self._ask("state")
            with self._notes:
                contacts, self._contacts = self._contacts, []
            yield Step(time=held, robots={r["address"]: robot(r) for r in state["robots"]}, contacts=contacts)
            count += 1

    # --- the world ------------------------------------------------------

    def state(self):
        """Every robot's ground truth now, by address."""
        return {r["address"]: robot(r) for r in self._ask("state")["robots"]}

    def place(self, address, x, y, heading=0.0, at=None):
        self._ask("place", address=address, x=x, y=y, heading=heading, at=at)

    def lift(self, address, at=None):
        self._ask("lift", address=address, at=at)

    def put_back(self, address, x=None, y=None, heading=None, at=None):
        self._ask("put_back", address=address, x=x, y=y, heading=heading, at=at)

    def silence(self, address, on=True, at=None):
        self._ask("silence", address=address, on=on, at=at)

    def battery(self, address, level, at=None):
        self._ask("battery", address=address, level=level, at=at)

    def events(self):
        """The changes that took effect so far (the world file's events, the
        supervisor's commands), as the world told them."""
        with self._notes:
            return list(self._actions)

    def log_frame(self):
        """A pandas DataFrame of the run so far, a row per robot every
        log_every (100 ms by default) of simulated time, as the channel told
        it, under the log's column names where the log has the value."""
        import pandas

        with self._notes:
            return pandas.DataFrame(list(self._rows))
