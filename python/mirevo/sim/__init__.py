"""Experiments on the simulator from Python: mirevo-sim runs as a sweep.

    from mirevo.sim import sweep
    results = sweep({"loss": [0.0, 0.1]}, seeds=[1, 2, 3], program=["./my-controller"],
                    count=20, duration=60.0)

Each run is a mirevo-sim launcher of its own; the launcher is the one
MIREVO_SIM names, the source checkout's build, or the one on PATH."""

from .launcher import LAUNCHER_VARIABLE, LauncherNotFoundError, find_launcher
from .sweep import sweep

__all__ = ["sweep", "find_launcher", "LauncherNotFoundError", "LAUNCHER_VARIABLE"]
