"""One batch job of the Levelmap workflow: levelmap-cli --each over the
batch's tables, then a picture per table that succeeded.

The workflow's levelmap_batch rule runs this file as its script. Every
argument goes to the programs as it stands (a list, never a shell line), so
no text of a file name or a setting is read by a shell. The job fails when
any table or picture failed: the next run does the batch again, while the
files of the tables that succeeded stay where levelmap-cli wrote them.
"""

import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def has_error(log):
    """Whether a table's log holds an error line (or is missing)."""
    try:
        with open(log, errors="replace") as f:
            return any(line.startswith("Error:") for line in f)
    except OSError:
        return True


def remove_stale(paths, folders):
    """The files of an earlier run of these tables: a table that fails now
    must not leave an older result that looks like this run's."""
    for path in paths:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def plot_table(plot, options, name, table, outdir, plotdir, logdir):
    """Draws the table's pictures into plotdir/NAME; False when none came."""
    folder = os.path.join(plotdir, name)
    os.makedirs(folder, exist_ok=True)
    command = [plot, "--step", f"{outdir}/{name}.step.txt", *options, "--output-dir", folder]
    command += ["--", table]
    with open(f"{logdir}/{name}.plot.log", "w") as log:
        status = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode
    return status == 0 and bool(os.listdir(folder))


def run_batch(s):
    names = list(s.params.names)
    tables = list(s.params.tables)
    outdir, logdir, plotdir = s.params.outdir, s.params.logdir, s.params.plotdir
    threads = max(1, int(s.threads))
    os.makedirs(outdir, exist_ok=True)
    os.makedirs(logdir, exist_ok=True)
    logs = [f"{logdir}/{name}.log" for name in names]
    remove_stale(
        list(s.params.outputs) + logs + [f"{logdir}/{name}.plot.log" for name in names],
        [os.path.join(plotdir, name) for name in names] if s.params.plot else [],
    )
    command = [s.params.cli, *s.params.options, "--jobs", str(threads)]
    command += ["--output-dir", outdir, "--log-dir", logdir, "--each", "--", *tables]
    with open(s.log[0], "w") as log:
        print(f"levelmap-cli --each on {len(tables)} tables:", file=log)
        print(shlex.join(command), file=log)
        log.flush()
        status = subprocess.run(
            command, stdout=subprocess.DEVNULL, stderr=log, stdin=subprocess.DEVNULL
        ).returncode
        # Exit status 1: some tables failed, the others were written; any
        # other failure is the whole batch's.
        failed = [name for name, path in zip(names, logs) if has_error(path)]
        if status not in (0, 1) or (status == 1 and not failed):
            print(f"Error: levelmap-cli ended with status {status}", file=log)
            return 1
        pictures_failed = []
        if s.params.plot:
            good = [(n, t) for n, t in zip(names, tables) if n not in failed]
            with ThreadPoolExecutor(max_workers=threads) as pool:
                drawn = pool.map(
                    lambda nt: plot_table(
                        s.params.plot, s.params.plot_options, nt[0], nt[1], outdir, plotdir, logdir
                    ),
                    good,
                )
                pictures_failed = [n for (n, _), ok in zip(good, drawn) if not ok]
        for name in failed:
            print(f"Error: {name}: no result; see {logdir}/{name}.log", file=log)
        for name in pictures_failed:
            print(f"Error: {name}: no picture; see {logdir}/{name}.plot.log", file=log)
        print(
            f"{len(names) - len(failed)} of {len(names)} tables done"
            + (f", {len(pictures_failed)} without a picture" if pictures_failed else ""),
            file=log,
        )
        return 1 if failed or pictures_failed else 0


if "snakemake" in globals():
    sys.exit(run_batch(snakemake))
