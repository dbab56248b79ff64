"""What can go wrong in a supervised run, as exceptions that say what happened."""


class SimulationError(RuntimeError):
    """A supervised run could not do what was asked."""


class LauncherFailed(SimulationError):
    """mirevo-sim did not start the run (a refused option, a missing program
    file is the program's own affair: see ProgramEnded)."""


class CommandRefused(SimulationError):
    """The world refused a command and goes on as it was."""

    def __init__(self, command, reason):
        super().__init__(f"{command}: {reason}")
        self.command, self.reason = command, reason


class ProgramEnded(SimulationError):
    """The program under test ended (or was stopped): the run is over."""

    def __init__(self, status, time):
        where = f" at {time:.3f} s of simulated time" if time is not None else ""
        super().__init__(f"the run has ended: the program ended{where}, the launcher's exit status {status}")
        self.status, self.time = status, time


class LauncherDied(SimulationError):
    """mirevo-sim went away without ending the run."""

    def __init__(self, status, said):
        how = f"of signal {-status}" if status is not None and status < 0 else f"with status {status}"
        super().__init__(f"the launcher died {how}" + (f": {said}" if said else ""))
        self.status = status
