#!/usr/bin/env python3
"""Memory and time that a cohort job asks of a cluster.

levelmap-cli --plan tells, for each table, the bins and samples that its
readers find (the format told as a run tells it; a joined group's samples
summed) and the peak memory and CPU time of its run, from the figures it
holds. A batch job runs up to threads of its tables at a time: it asks for
the memory of its threads largest tables at once and the time of all its
tables shared among the threads, both with the margins below, and the
Snakemake process that runs the job on a cluster node beside them.

Run it on tables to see what each would need, or on a batch of them to see
what their job would ask for with THREADS threads (--plots: with a picture
per table):

    python3 workflows/snakemake/sizing.py [--cli LEVELMAP_CLI] tables/*.txt
    python3 workflows/snakemake/sizing.py [--cli LEVELMAP_CLI] --batch THREADS [--plots] tables/*.txt
"""

import math
import os
import subprocess
import sys

# ---------------------------------------------------------------------------
# Measured figures
#
# The Snakemake process that runs the job's command on a cluster node (GNU
# time on a run of the workflow on examples/coriell.txt), and what
# levelmap-plot needs beyond the run's peak (it reads the table and the step
# file's levels; GNU time on levelmap-plot --view heatmap over the
# bench/e2e.sh tables: 238.2, 425.2, 1,179.0 and 198.7 MiB against
# levelmap-cli's 221.5, 407.7, 1,152.8 and 182.5).
SNAKEMAKE_MIB = 112
PLOT_EXTRA_MIB = 26

# Margins: memory and time asked for are these times the estimate, and never
# less than MIN_RUNTIME_MINUTES. A retry asks for the attempt's number times
# as much (restart-times in the profile).
MEMORY_MARGIN = 1.5
TIME_MARGIN = 2
MIN_RUNTIME_MINUTES = 5
# ---------------------------------------------------------------------------

# The levelmap-cli that plans the tables (the workflow sets its own).
CLI = os.environ.get("LEVELMAP_CLI", "levelmap-cli")

_plans = {}


class SizingError(Exception):
    pass


def _stamp(path):
    try:
        st = os.stat(path)
        return (path, st.st_size, st.st_mtime_ns)
    except OSError:
        return (path, None, None)


def plan_tables(paths):
    """Each table's (bins, samples, memory MiB, CPU seconds) as levelmap-cli
    --plan gives them, asked once for all tables not asked before. A table
    that cannot be read plans as empty: its job then fails with
    levelmap-cli's own message."""
    todo = sorted({p for p in paths if _stamp(p) not in _plans})
    if todo:
        arguments = [os.path.join(".", p) if p.startswith("-") or p == "+" else p for p in todo]
        try:
            done = subprocess.run(
                [CLI, "--plan", "--each", "--", *arguments],
                capture_output=True,
                text=True,
                stdin=subprocess.DEVNULL,
            )
        except OSError as e:
            raise SizingError(f"{CLI} --plan cannot be run: {e}")
        if done.returncode not in (0, 1):
            raise SizingError(f"{CLI} --plan: {done.stderr.strip()}")
        found = {}
        for line in done.stdout.splitlines()[1:]:
            fields = line.split("\t", 7)
            if len(fields) == 8:
                found[fields[7]] = (int(fields[2]), int(fields[3]), float(fields[5]), float(fields[6]))
        for path, argument in zip(todo, arguments):
            _plans[_stamp(path)] = found.get(argument, (0, 0, 0.0, 0.0))
    return [_plans[_stamp(p)] for p in paths]


def batch_mem_mib(paths, threads, plots=False, attempt=1):
    """Memory (MiB, Slurm's M) of a batch job: the threads largest of its
    tables at once, with a picture each when plots."""
    at_once = max(1, min(threads, len(paths)))
    peaks = sorted((plan[2] for plan in plan_tables(paths)), reverse=True)[:at_once]
    need = sum(peaks) + (PLOT_EXTRA_MIB * at_once if plots else 0)
    return math.ceil(MEMORY_MARGIN * (SNAKEMAKE_MIB + need)) * attempt


def batch_runtime_minutes(paths, threads, plots=False, attempt=1):
    """Time limit (minutes) of a batch job: its tables' CPU time shared among
    its threads, twice that with pictures."""
    seconds = sum(plan[3] for plan in plan_tables(paths)) * (2 if plots else 1)
    seconds *= TIME_MARGIN / max(1, min(threads, len(paths)))
    return (MIN_RUNTIME_MINUTES + math.ceil(seconds / 60)) * attempt


def formula():
    """The formulas with the figures in them, as docs/cohorts.md gives them."""
    return (
        f"job memory = {MEMORY_MARGIN} x ({SNAKEMAKE_MIB} MiB + the --plan memory of its"
        f" threads largest tables + {PLOT_EXTRA_MIB} MiB each with pictures)\n"
        f"job time = {MIN_RUNTIME_MINUTES} min + {TIME_MARGIN} x the --plan time of its"
        " tables / threads (twice that with pictures)\n"
        "(a retry asks for 2x, 3x, ...)"
    )


def main(args):
    global CLI
    if len(args) >= 2 and args[0] == "--cli":
        CLI, args = args[1], args[2:]
    if not args or args[0] in ("-h", "--help"):
        print(__doc__.strip())
        print()
        print(formula())
        return 0 if args else 2
    try:
        if args[0] == "--batch":
            plots = len(args) > 2 and args[2] == "--plots"
            paths = args[3:] if plots else args[2:]
            if not paths or not args[1].isdigit() or int(args[1]) < 1:
                print("usage: sizing.py --batch THREADS [--plots] TABLE...", file=sys.stderr)
                return 2
            threads = int(args[1])
            print("Tables\tMemory (MiB)\tTime (min)")
            print(
                f"{len(paths)}\t{batch_mem_mib(paths, threads, plots)}"
                f"\t{batch_runtime_minutes(paths, threads, plots)}"
            )
            return 0
        print("Bins\tSamples\tMemory (MiB)\tPlot memory (MiB)\tTime (min)\tTable")
        for path, (bins, samples, _, _) in zip(args, plan_tables(args)):
            print(
                f"{bins}\t{samples}\t{batch_mem_mib([path], 1)}"
                f"\t{batch_mem_mib([path], 1, True)}\t{batch_runtime_minutes([path], 1)}\t{path}"
            )
    except SizingError as e:
        print(f"sizing.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
