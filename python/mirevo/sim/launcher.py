"""The mirevo-sim command line of a run: where the launcher is, and its
options from Python keywords (count=20 -> --count 20, noise=True -> --noise)."""

import os
import shutil
from pathlib import Path

LAUNCHER_VARIABLE = "MIREVO_SIM"

# Keywords that become launcher options, under the option's name with - for _.
# Outputs (svg, log, record, pcap) may name the run's values: log="run-{seed}.csv.gz".
OPTIONS = ("world", "count", "robots", "noise", "loss", "seed", "lockstep", "speed", "fast_link", "usb", "duration",
           "log_every", "svg", "svg_colour", "log", "record", "pcap")
OUTPUTS = ("svg", "log", "record", "pcap")


class LauncherNotFoundError(FileNotFoundError):
    """No mirevo-sim to run."""


def find_launcher(launcher=None):
    """The mirevo-sim to run: the one given, the one MIREVO_SIM names, the
    default build of the source checkout this module belongs to, or the one
    on PATH."""
    if launcher is None:
        launcher = os.environ.get(LAUNCHER_VARIABLE)
    if launcher is not None:
        if not (os.path.isfile(launcher) and os.access(launcher, os.X_OK)):
            raise LauncherNotFoundError(f"the launcher {launcher} is not an executable file")
        return str(launcher)
    checkout = Path(__file__).resolve().parents[3] / "build" / "default" / "sim" / "mirevo-sim"
    if checkout.is_file():
        return str(checkout)
    found = shutil.which("mirevo-sim")
    if found is None:
        raise LauncherNotFoundError(
            f"mirevo-sim is not on PATH (install the mirevo-sim package, or name it with launcher= or "
            f"{LAUNCHER_VARIABLE})")
    return found


def check_options(options):
    """Refuse keywords that are no launcher option, before any run starts."""
    unknown = sorted(set(options) - set(OPTIONS))
    if unknown:
        raise TypeError(f"{', '.join(repr(u) for u in unknown)} is no option of mirevo-sim "
                        f"(options: {', '.join(OPTIONS)})")


def option_arguments(options, values=None):
    """The launcher's arguments for OPTIONS (a dict of keywords); VALUES
    fill the {name} fields of output file names."""
    check_options(options)
    arguments = []
    for name in OPTIONS:  # a fixed order, whatever order the keywords came in
        value = options.get(name)
        if value is None or value is False:
            continue
        flag = "--" + name.replace("_", "-")
        if value is True:
            arguments.append(flag)
        elif isinstance(value, (list, tuple)):
            arguments += [flag, ",".join(str(v) for v in value)]
        elif name in OUTPUTS and values is not None:
            arguments += [flag, str(value).format(**values)]
        else:
            arguments += [flag, str(value)]
    return arguments
