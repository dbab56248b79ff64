"""Where the kernel refuses real-time scheduling, the link's thread asks the
desktop's RealtimeKit service: on a private bus (dbus-daemon on a socket in a
temporary folder, DBUS_SYSTEM_BUS_ADDRESS pointed at it) with a stand-in
service that records each call. The probe runs the link as a user without the
right. The thread asks with its own kernel thread id and a low priority, after
limiting the process's real-time CPU time; it does not ask with
MIREVO_REALTIME=0; refused, unanswered, or with no service or no bus, the link
runs all the same and the library says nothing.

usage: realtime-kit-test.py PROBE STAND_IN
"""
import json
import os
import resource
import select
import subprocess
import sys
import tempfile
import time

PROBE, STAND_IN = sys.argv[1:3]
LOW_PRIORITY = 5           # the library's real-time priority
SERVICE_MOST_US = 200000   # the stand-in's RTTimeUSecMax
OWN_RTTIME = [-1 if value == resource.RLIM_INFINITY else value for value in resource.getrlimit(resource.RLIMIT_RTTIME)]
failures = []
passed = 0


def check(what, condition, detail=""):
    global passed
    if condition:
        passed += 1
        print(f"ok: {what}")
    else:
        failures.append(what)
        print(f"FAILED: {what} {detail}")


def read_line(process, limit_s):
    """The process's first line of output, or '' when none comes in time."""
    ready, _, _ = select.select([process.stdout], [], [], limit_s)
    return process.stdout.readline().strip() if ready else ""


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


class PrivateBus:
    """dbus-daemon on a socket in `folder`, with the stand-in in `mode` (None: no service)."""

    def __init__(self, folder, mode, max_priority):
        self.processes = []
        self.record = os.path.join(folder, "calls.jsonl")
        socket = os.path.join(folder, "bus")
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(socket=socket))
        # The probe drops to another user: the folder and the socket are open to it.
        os.chmod(folder, 0o755)
        self.log = os.path.join(folder, "bus.log")  # what the daemon and the stand-in say, shown on a failure
        daemon = self.start(["dbus-daemon", "--nofork", "--print-address=1", f"--config-file={config}"],
                            umask=0)
        self.address = read_line(daemon, 10)
        if not self.address:
            self.fail("dbus-daemon did not start")
        if mode is not None:
            stand_in = self.start([sys.executable, STAND_IN, self.address, mode, self.record, str(max_priority)])
            if read_line(stand_in, 10) != "ready":
                self.fail("the stand-in service did not start")

    def fail(self, what):
        self.close()
        with open(self.log) as log:
            raise RuntimeError(f"{what}:\n{log.read()}")

    def start(self, command, umask=None):
        with open(self.log, "a") as log:
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, text=True,
                                       preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        self.processes.append(process)
        return process

    def calls(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as record:
            return [json.loads(line) for line in record]

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def run_probe(folder, address, realtime=None):
    """Runs the probe; returns its exit code, what it printed, its report (or None) and how long it ran."""
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    env.pop("MIREVO_REALTIME", None)
    if realtime is not None:
        env["MIREVO_REALTIME"] = realtime
    report = os.path.join(folder, "report.json")
    os.chmod(folder, 0o777)  # the probe, as another user, writes its report here
    started = time.monotonic()
    done = subprocess.run([PROBE, report], env=env, capture_output=True, text=True, timeout=60)
    took = time.monotonic() - started
    result = None
    if os.path.exists(report):
        with open(report) as out:
            result = json.load(out)
    return done.returncode, done.stdout + done.stderr, result, took


# (name, stand-in mode or None for no service, its highest priority, MIREVO_REALTIME, bus present)
CASES = [
    ("granted", "grant", 20, None, True),
    ("granted, capped by the service's highest priority", "grant", 3, None, True),
    ("turned off", "grant", 20, "0", True),
    ("refused", "refuse", 20, None, True),
    ("never answered", "hang", 20, None, True),
    ("no service on the bus", None, 20, None, True),
    ("no bus", None, 20, None, False),
]

for name, mode, max_priority, realtime, bus_present in CASES:
    with tempfile.TemporaryDirectory() as folder:
        bus = PrivateBus(folder, mode, max_priority) if bus_present else None
        try:
            address = bus.address if bus else f"unix:path={folder}/no-bus-here"
            code, printed, report, took = run_probe(folder, address, realtime)
            calls = bus.calls() if bus else []
        finally:
            if bus:
                bus.close()
    check(f"{name}: the probe ran the link", code == 0 and report is not None, f"exit {code}: {printed}")
    check(f"{name}: the library printed nothing", printed == "", repr(printed))
    if report is None:
        continue
    asked = mode is not None and realtime != "0"
    check(f"{name}: the service was asked {'once' if asked else 'never'}", len(calls) == (1 if asked else 0),
          str(calls))
    if mode == "grant" and asked and len(calls) == 1:
        call = calls[0]
        check(f"{name}: asked for the link's own thread", call["tid"] == report["tid"] and call["thread_of_caller"],
              f"{call} against {report}")
        check(f"{name}: with a low priority", call["priority"] == min(LOW_PRIORITY, max_priority), str(call))
        soft, hard = call["rttime"]
        check(f"{name}: after limiting the real-time CPU time", 0 <= soft <= hard <= SERVICE_MOST_US, str(call))
        if call["applied"]:
            check(f"{name}: the link's thread runs real-time",
                  report["policy"] == "rr" and report["priority"] == call["priority"], str(report))
    else:
        check(f"{name}: the link's thread stays ordinary", report["policy"] == "other", str(report))
    if not asked:
        check(f"{name}: the real-time CPU limit is left as it was", report["rttime"] == OWN_RTTIME, str(report))
    print(f"   {name}: the probe took {took:.2f} s")

print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
