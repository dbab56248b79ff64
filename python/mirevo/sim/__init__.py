"""Experiments on the simulator from Python: a run supervised between two
world steps, and sweeps of runs.

    from mirevo.sim import Simulation, sweep
    with Simulation(world="swarm", count=20, seed=7, program=["./my-controller"]) as sim:
        sim.run_until(10.0)
        sim.place(3, x=500, y=300, heading=90)
        frame = sim.log_frame()
    results = sweep({"loss": [0.0, 0.1]}, seeds=[1, 2, 3], program=["./my-controller"],
                    count=20, duration=60.0)

Each run is a mirevo-sim launcher of its own; the launcher is the one
MIREVO_SIM names, the source checkout's build, or the one on PATH."""

from .launcher import LAUNCHER_VARIABLE, LauncherNotFoundError, find_launcher
from .errors import CommandRefused, LauncherDied, LauncherFailed, ProgramEnded, SimulationError
from .simulation import Simulation, Step
from .sweep import sweep

__all__ = ["Simulation", "Step", "sweep", "find_launcher", "LauncherNotFoundError", "LAUNCHER_VARIABLE",
           "SimulationError", "CommandRefused", "ProgramEnded", "LauncherDied", "LauncherFailed"]
