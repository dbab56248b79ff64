"""One run of a sweep: a launcher of its own with --metrics, its figures as
rows (one per robot), or one row that says why the run failed."""

import json
import re
import subprocess
import tempfile
from pathlib import Path

from .launcher import find_launcher


def flatten(prefix, value, into):
    """{"contacts": {"walls": {"count": 1}}} -> {"contacts_walls_count": 1}."""
    if isinstance(value, dict):
        for key, inner in value.items():
            flatten(f"{prefix}_{key}" if prefix else key, inner, into)
    else:
        into[prefix] = value
    return into


def _last_lines(text, count=3):
    """The launcher's last lines, but for its opening line and the packet count."""
    lines = [line for line in text.splitlines() if line.strip()
             and not re.match(r"mirevo-sim: (simulating |[0-9]+ command packets)", line)]
    return " / ".join(lines[-count:])


def failure(stderr, what):
    """Why a run failed, in a line: what went wrong and what the launcher said."""
    said = _last_lines(stderr)
    return f"{what}: {said}" if said else what


def run_one(arguments, program, launcher=None, timeout=None, stdin=None):
    """Run mirevo-sim ARGUMENTS --metrics FILE -- PROGRAM, STDIN (text) on its
    standard input; return (rows, error):
    the metrics' rows, one per robot, and None, or what failed and the rows
    that the run still wrote (a program that ended with an error status
    leaves its metrics). Never raises: a sweep reports every run."""
    try:
        launcher = find_launcher(launcher)
    except OSError as error:
        return [], str(error)
    with tempfile.TemporaryDirectory(prefix="mirevo-sweep-") as folder:
        metrics = Path(folder) / "metrics.json"
        command = [launcher, *arguments, "--metrics", str(metrics), "--", *program]
        try:
            done = subprocess.run(command, input=stdin if stdin is not None else "", stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True, errors="replace", timeout=timeout)
        except subprocess.TimeoutExpired:
            return [], f"the run took longer than {timeout} s of wall time and was killed"
        except OSError as error:
            return [], f"cannot start {launcher}: {error}"
        rows = []
        if metrics.is_file():
            document = json.loads(metrics.read_text())
            run = flatten("run", document.get("run", {}), {})
            rows = [dict(run, **flatten("", robot, {})) for robot in document.get("robots", [])]
        error = None
        if done.returncode < 0:
            error = failure(done.stderr, f"the launcher died of signal {-done.returncode}")
        elif done.returncode != 0:
            error = failure(done.stderr, f"the run ended with status {done.returncode}")
        elif not rows:
            error = failure(done.stderr, "the run wrote no metrics")
        return rows, error
