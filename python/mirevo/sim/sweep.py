"""Sweeps: every combination of some launcher options, for every seed, each
run a launcher of its own, on a local pool or a dask.distributed cluster."""

import itertools
import os
from concurrent.futures import ThreadPoolExecutor, as_completed

from .launcher import OPTIONS, check_options, option_arguments
from .progress import Progress
from .run import run_one


def combinations(parameters, seeds):
    """Each run's values: {name: value, ..., "seed": seed}, in the order of
    the parameters' lists, the seeds innermost."""
    names = list(parameters)
    if "seed" in names:
        raise ValueError("the seeds are sweep()'s seeds=, not a parameter")
    for values in itertools.product(*(list(parameters[n]) for n in names)):
        for seed in seeds:
            yield dict(zip(names, values), seed=seed)


def _program_of(program, values):
    command = program(**values) if callable(program) else program
    if isinstance(command, str) or not command:
        raise TypeError("program is a list: the program and its arguments, e.g. ['./my-controller', '1']")
    return [str(part) for part in command]


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def sweep(parameters, seeds, program, client=None, workers=None, progress=None, launcher=None, timeout=None,
          stdin=None, **options):
    """Run PROGRAM under mirevo-sim for every combination of PARAMETERS
    (a dict: launcher option -> list of values) and every seed of SEEDS, and
    return a pandas DataFrame of their metrics: a row per robot per run,
    with the run's values (and seed) as the first columns, then the robot's
    address and figures (contacts_walls_count, ...) and the run's (run_...);
    `error` says why a run failed (None when it did not).

    PROGRAM is a list (the program and its arguments) or a function of the
    run's values (as keywords) returning one. OPTIONS are launcher options
    for every run (count=20, duration=60.0, noise=True, world="swarm", ...;
    speed is "max" unless given); output files may name the run's values:
    log="sweep/{loss}-{seed}.csv.gz". Without CLIENT the runs go on a local
    pool, WORKERS at once (one per core by default); with a dask.distributed
    Client, on its cluster (where the launcher and the program must be at the
    same paths). PROGRESS: show runs done and time left on stderr (by
    default when stderr is a terminal). TIMEOUT: wall seconds after which a
    run is killed and counted as failed. STDIN: text each program reads on
    its standard input (stdin="1\n" answers a demo's address prompt); empty
    by default."""
    import pandas

    options.setdefault("speed", "max")
    check_options(options)
    if not callable(program):
        check_options(parameters)  # only a program made from the values can take other parameters
    runs = []
    for values in combinations(parameters, list(seeds)):
        both = dict(options, **{k: v for k, v in values.items() if k in OPTIONS})
        runs.append((values, option_arguments(both, values), _program_of(program, values)))
    meter = Progress(len(runs), shown=progress)
    results = [None] * len(runs)
    if client is None:
        with ThreadPoolExecutor(max_workers=workers or _cores()) as pool:
            futures = {pool.submit(run_one, arguments, command, launcher, timeout, stdin): i
                       for i, (_, arguments, command) in enumerate(runs)}
            for future in as_completed(futures):
                results[futures[future]] = future.result()
                meter.run_ended(results[futures[future]][1])
    else:
        from distributed import as_completed as dask_completed

        futures = {client.submit(run_one, arguments, command, launcher, timeout, stdin, pure=False): i
                   for i, (_, arguments, command) in enumerate(runs)}
        for future in dask_completed(list(futures)):
            try:
                results[futures[future]] = future.result()
            except Exception as error:  # the worker died or could not run it: the run is failed, not lost
                results[futures[future]] = ([], f"the run's worker failed: {error!r}")
            meter.run_ended(results[futures[future]][1])
    return _frame(runs, results, pandas)


def _frame(runs, results, pandas):
    rows = []
    for (values, _, _), (metrics, error) in zip(runs, results):
        for row in metrics or [{}]:
            rows.append(dict(values, **{k: v for k, v in row.items() if k not in values}, error=error))
    if not rows:  # no seeds, or a parameter with no values
        return pandas.DataFrame(columns=["seed", "address", "error"])
    frame = pandas.DataFrame(rows)
    if "address" not in frame:  # no run got as far as its metrics
        frame["address"] = pandas.Series([None] * len(frame), dtype="Int64")
    for column in frame:  # whole numbers stay whole beside a failed run's holes
        known = [row[column] for row in rows if row.get(column) is not None]
        if len(known) < len(rows) and known and all(type(v) is int for v in known):
            frame[column] = frame[column].astype("Int64")
    first = list(runs[0][0]) + ["address"] if runs else []
    ordered = first + [c for c in frame if c not in first and not c.startswith("run_") and c != "error"]
    return frame[[c for c in ordered if c in frame] + [c for c in frame if c.startswith("run_")] + ["error"]]
