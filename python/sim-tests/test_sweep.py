"""mirevo.sim.sweep through the real launcher and a real C controller
(tests/steady-driver: open loop, so a run's figures are the same every time)."""

import os
import pty
import select
import subprocess
import sys
import time

import pandas
import pytest
from pandas.testing import assert_frame_equal

from mirevo.sim import LauncherNotFoundError, sweep

DRIVER = [os.environ["MIREVO_TEST_STEADY_DRIVER"]]
LOSSES = {"loss": [0.0, 0.2]}
SEEDS = [1, 2, 3]


def test_a_sweep_on_a_dask_cluster_gives_the_frame_of_the_local_pool():
    from distributed import Client, LocalCluster

    local = sweep(LOSSES, SEEDS, program=DRIVER, duration=5.0, workers=2, timeout=60)
    # Two workers in this process, talking TCP on 127.0.0.1: the runs go to them as to any cluster's.
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", protocol="tcp://", dashboard_address=None,
                      processes=False, silence_logs=50) as cluster, Client(cluster, timeout=30) as client:
        assert all(address.startswith("tcp://127.0.0.1:") for address in client.scheduler_info()["workers"])
        on_dask = sweep(LOSSES, SEEDS, program=DRIVER, client=client, duration=5.0, timeout=60)
    assert_frame_equal(local, on_dask)
    # A row per run, in the order of the values, each run with its own values.
    assert local[["loss", "seed", "address"]].values.tolist() == \
        [[loss, seed, 1] for loss in LOSSES["loss"] for seed in SEEDS]
    assert local.error.isna().all()
    assert (local.run_duration_s == 5.0).all() and (local.run_seed == local.seed).all()
    assert (local[local.loss == 0.0].lost_replies == 0).all()
    lossy = local[local.loss == 0.2]
    assert (lossy.lost_replies > 0).all() and lossy.lost_replies.nunique() > 1  # each seed its own draws
    assert (local.distance_mm > 0).all()


PROGRAMS_THAT_FAIL = [  # (what, program, the error its run reports)
    ("ends with a status", ["/bin/false"], r"^the run ended with status 1: mirevo-sim: the program ended after"),
    ("is not there", ["/nonexistent/controller"],
     r"^the run ended with status 127: mirevo-sim: cannot run /nonexistent/controller: No such file"),
    ("is killed", ["/bin/sh", "-c", "kill -9 $$"],
     r"^the run ended with status 137: mirevo-sim: the program was killed by signal 9"),
]


@pytest.mark.parametrize("what, program, error", PROGRAMS_THAT_FAIL, ids=[f[0] for f in PROGRAMS_THAT_FAIL])
def test_a_program_that_fails_shows_in_the_frame_with_its_metrics(what, program, error):
    frame = sweep({"good": [True, False]}, [4], program=lambda good, seed: DRIVER if good else program,
                  duration=2.0)
    good, failed = frame[frame.good], frame[~frame.good]
    assert good.error.isna().all() and (good.distance_mm > 0).all()
    assert len(failed) == 1 and failed.error.str.contains(error).all(), failed.error.tolist()
    assert (failed.address == 1).all() and (failed.distance_mm == 0).all()  # what the run got to


RUNS_THAT_FAIL = [  # (what, sweep's keywords, losses, the error of the failed runs, how many fail)
    ("a refused option", {}, [0.1, 2.0],
     r'^the run ended with status 2: mirevo-sim: --loss takes a probability from 0 to 1, not "2.0"$', 1),
    ("no launcher", {"launcher": "/nonexistent/mirevo-sim"}, [0.1],
     r"^the launcher /nonexistent/mirevo-sim is not an executable file$", 1),
    ("a run over its time", {"speed": 0.5, "timeout": 0.5}, [0.1],
     r"^the run took longer than 0.5 s of wall time and was killed$", 1),
]


@pytest.mark.parametrize("what, keywords, losses, error, failures", RUNS_THAT_FAIL, ids=[f[0] for f in RUNS_THAT_FAIL])
def test_a_run_that_cannot_be_made_shows_in_the_frame(what, keywords, losses, error, failures):
    frame = sweep({"loss": losses}, [4], program=DRIVER, duration=2.0, **keywords)
    failed = frame[frame.error.notna()]
    assert len(failed) == failures and failed.error.str.contains(error).all(), failed.error.tolist()
    assert failed.address.isna().all()
    assert len(frame) == failures or (frame[frame.error.isna()].distance_mm > 0).all()
    assert frame.loss.tolist() == losses


def test_keywords_that_are_no_launcher_option_are_refused_before_any_run():
    with pytest.raises(TypeError, match="'los' is no option of mirevo-sim"):
        sweep({"los": [0.1]}, [1], program=DRIVER)
    with pytest.raises(TypeError, match="'colour' is no option of mirevo-sim"):
        sweep({"loss": [0.1]}, [1], program=DRIVER, colour="red")
    with pytest.raises(ValueError, match="seeds="):
        sweep({"seed": [1]}, [1], program=DRIVER)
    with pytest.raises(TypeError, match="program is a list"):
        sweep({"loss": [0.1]}, [1], program="./controller")


def test_output_files_are_named_by_the_runs_values(tmp_path):
    frame = sweep({"loss": [0.0, 0.5]}, [7], program=DRIVER, duration=1.0,
                  log=str(tmp_path / "log-{loss}-{seed}.csv"))
    assert frame.error.isna().all()
    for loss in (0.0, 0.5):
        log = pandas.read_csv(tmp_path / f"log-{loss}-7.csv")
        assert log.time_s.max() == pytest.approx(1.0, abs=0.1)


def test_the_program_reads_stdin_and_nothing_else():
    # The program drives only once it has read "go" on its standard input.
    reader = ["/bin/sh", "-c", 'read word; [ "$word" = go ] || exit 3; exec "$0"', DRIVER[0]]
    told = sweep({"loss": [0.0]}, [1], program=reader, stdin="go\n", duration=1.0)
    assert told.error.isna().all() and (told.distance_mm > 0).all()
    untold = sweep({"loss": [0.0]}, [1], program=reader, duration=1.0)
    assert untold.error.str.startswith("the run ended with status 3").all(), untold.error.tolist()


def run_on_a_terminal(code):
    """Run CODE in a Python whose stderr is a terminal; return what it wrote there."""
    leader, follower = pty.openpty()
    child = subprocess.Popen([sys.executable, "-c", code], stderr=follower, stdout=subprocess.DEVNULL)
    os.close(follower)
    seen, deadline = b"", time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([leader], [], [], deadline - time.monotonic())
        try:
            chunk = os.read(leader, 4096) if ready else b""
        except OSError:  # the terminal's other end closed: the child has gone
            chunk = b""
        if not chunk:
            break
        seen += chunk
    os.close(leader)
    assert child.wait(timeout=10) == 0, seen
    return seen.decode()


def test_a_sweep_shows_its_progress_on_a_terminal_only():
    code = (f"from mirevo.sim import sweep; sweep({{'loss': [0.0, 0.1]}}, [1, 2], program={DRIVER!r}, "
            f"duration=1.0, workers=1)")
    shown = run_on_a_terminal(code)
    lines = [line for line in shown.replace("\x1b[K", "").replace("\n", "").split("\r") if line]
    assert "mirevo.sim.sweep: 0 of 4 runs done" in lines
    assert any(line.startswith("mirevo.sim.sweep: 2 of 4 runs done, about 0:") for line in lines), lines
    assert lines[-1].startswith("mirevo.sim.sweep: 4 of 4 runs done in 0:")
    assert subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stderr == ""


def test_no_launcher_anywhere_is_told(monkeypatch, tmp_path):
    from mirevo.sim import find_launcher

    monkeypatch.delenv("MIREVO_SIM")
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.setattr("mirevo.sim.launcher.Path.is_file", lambda self: False)
    with pytest.raises(LauncherNotFoundError, match="mirevo-sim is not on PATH"):
        find_launcher()
