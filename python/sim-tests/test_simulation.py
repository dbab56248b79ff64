"""mirevo.sim.Simulation over the supervisor channel, through the real
launcher and a real C controller (tests/steady-driver: robot 1 drives a curve
for a second, then spins on the spot), checked against the launcher's log."""

import json
import os
import signal

import pandas
import pytest

from mirevo.sim import CommandRefused, LauncherDied, LauncherFailed, ProgramEnded, Simulation

DRIVER = [os.environ["MIREVO_TEST_STEADY_DRIVER"]]
# Robot 1 starts at (200, 300); robot 2 stands still, and an event lifts it at 1.2 s.
WORLD = {"width": 1000, "height": 700,
         "robots": [{"address": 1, "x": 200, "y": 300, "heading": 10}, {"address": 2, "x": 800, "y": 500}],
         "events": [{"at": 1.2, "lift": {"address": 2}}]}


@pytest.fixture
def world(tmp_path):
    path = tmp_path / "world.json"
    path.write_text(json.dumps(WORLD))
    return str(path)


def test_a_supervised_run_places_holds_and_steps_as_its_log_shows(world, tmp_path):
    log = tmp_path / "run.csv"
    with Simulation(world=world, program=DRIVER, log=str(log)) as sim:
        assert sim.time == 0.0 and sim.robots == [1, 2]  # held until told to run
        assert sim.run_until(1.5) == 1.5 and sim.time == 1.5
        sim.place(1, x=500, y=300, heading=90)
        placed = sim.state()[1]
        assert (placed.x, placed.y, placed.heading) == pytest.approx((500, 300, 90))
        assert sim.time == 1.5  # a change does not move time on
        steps = list(sim.steps(every=0.1, until=2.0))
        assert [s.time for s in steps] == pytest.approx([1.6, 1.7, 1.8, 1.9, 2.0])
        for step in steps:  # spinning on the spot where it was put
            assert (step.robots[1].x, step.robots[1].y) == pytest.approx((500, 300), abs=1.0)
            assert step.robots[1].left_speed == -15 and step.robots[1].right_speed == 15
            assert step.robots[2].lifted and step.contacts == []
        headings = [s.robots[1].heading for s in steps]
        assert len(set(round(h) for h in headings)) == 5  # it turns between the steps
        held = sim.step(exchanges=10)
        assert 2.0 < held <= 2.0 + 11 * 0.004 + 1e-9
        actions = [(e["source"], e["action"]["cmd"], e["time"]) for e in sim.events()]
        assert actions == [("event 0", "lift", pytest.approx(1.2)), ("supervisor", "place", 1.5)]
        frame = sim.log_frame()
    assert sim.status == 0

    written = pandas.read_csv(log)
    # What the channel told is what the log holds, row for row, up to where the run was stopped.
    both = frame.merge(written, on=["time_s", "address"], suffixes=("", "_log"))
    assert len(both) >= 2 * 20 and both.time_s.max() == pytest.approx(2.0)
    for column in ("x_mm", "y_mm", "heading_deg"):
        assert (both[column] - both[column + "_log"]).abs().max() <= 0.051, column
    for column in ("left_speed", "right_speed", "red", "blue", "prox0", "ground0", "wall_contact"):
        assert (both[column] == both[column + "_log"]).all(), column
    one = written[written.address == 1].set_index("time_s")
    assert (one.x_mm[1.0], one.y_mm[1.0]) != pytest.approx((500, 300), abs=20)  # where the program drove it
    assert (one.x_mm[1.6], one.y_mm[1.6], one.x_mm[2.0]) == pytest.approx((500, 300, 500), abs=1.0)
    assert sim.robots == [1, 2]


def test_a_refused_command_says_why_and_the_run_goes_on(world):
    with Simulation(world=world, program=DRIVER) as sim:
        sim.run_until(0.5)
        refusals = [  # (the call, what the refusal says)
            (lambda: sim.place(9, x=100, y=100), "place: "),
            (lambda: sim.place(1, x=5000, y=100), "place: "),
            (lambda: sim.battery(1, level=5000), "battery: "),
            (lambda: sim.place(1, x=100, y=100, at=0.1), "place: "),  # a time the world has passed
            (lambda: sim.run_until(-1), "run: "),
        ]
        for call, said in refusals:
            with pytest.raises(CommandRefused) as refused:
                call()
            assert str(refused.value).startswith(said) and len(refused.value.reason) > 5, str(refused.value)
        assert sim.time == 0.5 and sim.state()[1].x == pytest.approx(sim.log_frame().x_mm.iloc[-2], abs=0.01)
        assert sim.run_until(0.6) == pytest.approx(0.6)


def test_the_programs_end_is_an_exception_that_says_so(world):
    with Simulation(world=world, program=["/bin/sh", "-c", "exit 3"]) as sim:
        with pytest.raises(ProgramEnded, match="the program ended at [0-9.]+ s of simulated time, the launcher's "
                                               "exit status 3") as ended:
            sim.run_until(5.0)
        assert ended.value.status == 3
        with pytest.raises(ProgramEnded):  # and so for every later call
            sim.time
    assert sim.status == 3


def test_the_launchers_death_is_an_exception_that_says_so(world):
    with Simulation(world=world, program=DRIVER) as sim:
        sim.run_until(0.2)
        sim.process.send_signal(signal.SIGKILL)
        with pytest.raises(LauncherDied, match="^the launcher died of signal 9"):
            sim.run_until(1.0)
    assert sim.status == -9


def test_a_run_that_cannot_start_is_an_exception_with_the_launchers_words(world):
    with pytest.raises(LauncherFailed, match=r"mirevo-sim did not start the run \(status 2\): mirevo-sim: --loss"):
        with Simulation(world=world, program=DRIVER, loss=2.0):
            pass
    with pytest.raises(TypeError, match="'colour' is no option of mirevo-sim"):
        Simulation(world=world, program=DRIVER, colour="red")
    with pytest.raises(TypeError, match="program is a list"):
        Simulation(world=world, program="./controller")


def test_leaving_the_block_stops_the_run_as_the_program_runs(world):
    with Simulation(world=world, program=DRIVER, duration=100.0) as sim:
        sim.run_until(0.3)
    assert sim.status == 0 and sim.process.returncode == 0
