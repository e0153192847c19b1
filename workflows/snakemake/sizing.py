#!/usr/bin/env python3
"""Memory and time that a cohort job asks of a cluster, from its table's
probes x samples.

The figures below are the only ones to update when levelmap-cli or
levelmap-plot gets faster or smaller: the README and the Slurm profile quote
them (and the workflow test checks that they still do).

Run it on tables to see what each would need, or on a batch of them to see
what their job would ask for with THREADS threads:

    python3 workflows/snakemake/sizing.py tables/*.txt
    python3 workflows/snakemake/sizing.py --batch THREADS [--plots] tables/*.txt
"""

import gzip
import math
import os
import sys
import zlib

# ---------------------------------------------------------------------------
# Measured figures
#
# levelmap-cli's peak memory (MiB) with --jobs 1 on the tables of
# bench/e2e.sh (1,800,000 probes with 4, 16 and 64 samples, and 1,000,000 x
# 10), and its CPU time (s) on two of them, as it prints them ("peak memory",
# and CPU user + system):
#     E2E_NO_REFERENCE=1 bench/e2e.sh build/release "snp snp16 snp64 wide"
E2E_TABLES = {
    # name: (probes, samples)
    "snp": (1_800_000, 4),
    "snp16": (1_800_000, 16),
    "snp64": (1_800_000, 64),
    "wide": (1_000_000, 10),
}
CLI_PEAK_MIB = {"snp": 221.5, "snp16": 407.7, "snp64": 1152.8, "wide": 182.5}
CLI_CPU_SECONDS = {"snp": 3.1, "wide": 9.6}
# levelmap-plot's peak memory (MiB) drawing a heatmap of the same tables and
# their step files (GNU time's "maximum resident set size"):
#     /usr/bin/time -f %M levelmap-plot --view heatmap --step T.step.txt T.txt
PLOT_PEAK_MIB = {"snp": 238.2, "snp16": 425.2, "snp64": 1179.0, "wide": 198.7}
# What every run needs whatever its size (MiB): levelmap-cli and
# levelmap-plot on a table of 200 probes x 2 samples (GNU time, as above),
# and the Snakemake process that runs the job's command on a cluster node
# beside it (GNU time on a run of the workflow on examples/coriell.txt).
CLI_BASE_MIB = 4
PLOT_BASE_MIB = 19
SNAKEMAKE_MIB = 112

# Margins: memory and time asked for are these times the estimate, and never
# less than MIN_RUNTIME_MINUTES. A retry asks for the attempt's number times
# as much (restart-times in the profile).
MEMORY_MARGIN = 1.5
TIME_MARGIN = 2
MIN_RUNTIME_MINUTES = 5
# ---------------------------------------------------------------------------

MIB = 1024 * 1024


def per_probe_and_value(peaks, base):
    """The memory per probe and per value (bytes) that fits the e2e tables'
    peaks above the base best (least squares): memory grows with the probes
    (their ids, names and places) and with the values. A fit that comes out
    below zero for one of them puts it all on the other."""
    rows = [(p, p * s, (peaks[t] - base) * MIB) for t, (p, s) in E2E_TABLES.items()]
    spp = sum(p * p for p, v, m in rows)
    spv = sum(p * v for p, v, m in rows)
    svv = sum(v * v for p, v, m in rows)
    spm = sum(p * m for p, v, m in rows)
    svm = sum(v * m for p, v, m in rows)
    det = spp * svv - spv * spv
    per_probe = (spm * svv - svm * spv) / det
    per_value = (svm * spp - spm * spv) / det
    if per_probe < 0:
        return 0.0, max(m / v for p, v, m in rows)
    if per_value < 0:
        return max(m / p for p, v, m in rows), 0.0
    return per_probe, per_value


CLI_BYTES_PER_PROBE, CLI_BYTES_PER_VALUE = per_probe_and_value(CLI_PEAK_MIB, CLI_BASE_MIB)
PLOT_BYTES_PER_PROBE, PLOT_BYTES_PER_VALUE = per_probe_and_value(PLOT_PEAK_MIB, PLOT_BASE_MIB)
# Segmenting time follows the values (and the aberrations in them); the
# slower of the tables timed, per value, on one thread. A job with more
# threads is faster.
CLI_SECONDS_PER_VALUE = max(
    seconds / (E2E_TABLES[t][0] * E2E_TABLES[t][1]) for t, seconds in CLI_CPU_SECONDS.items()
)

# Tables up to this size are counted line by line; larger ones are measured
# from SAMPLE_WINDOWS windows spread over the file.
EXACT_COUNT_BYTES = 4 * MIB
SAMPLE_WINDOWS = 16
WINDOW_BYTES = 64 * 1024


def _count_lines(data):
    """Lines in a piece of text, a last line without a line break included."""
    return data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)


def _samples_of(header):
    return max(0, header.rstrip(b"\r\n").count(b"\t") + 1 - 4)


def _count_plain(f, size):
    header = f.readline()
    samples = _samples_of(header)
    body = size - len(header)
    if size <= EXACT_COUNT_BYTES:
        return _count_lines(f.read()), samples
    # The mean line length of whole lines in windows spread over the body.
    lines = 0
    length = 0
    for i in range(SAMPLE_WINDOWS):
        start = len(header) + (body - WINDOW_BYTES) * i // (SAMPLE_WINDOWS - 1)
        f.seek(start)
        window = f.read(WINDOW_BYTES)
        first = window.find(b"\n") + 1 if i else 0
        last = window.rfind(b"\n") + 1
        if last > first:
            lines += window.count(b"\n", first, last)
            length += last - first
    if lines == 0:
        return 1, samples
    return round(body * lines / length), samples


def _count_gzip(f, size):
    """Counts the lines of the first EXACT_COUNT_BYTES of text and scales
    them by the share of the compressed file that they took."""
    inflate = zlib.decompressobj(16 + zlib.MAX_WBITS)
    text = b""
    used = 0
    while len(text) < EXACT_COUNT_BYTES and not inflate.eof:
        chunk = f.read(WINDOW_BYTES)
        if not chunk:
            break
        text += inflate.decompress(chunk)
        used += len(chunk) - len(inflate.unused_data)
    newline = text.find(b"\n")
    samples = _samples_of(text if newline < 0 else text[:newline])
    if newline < 0:
        return 0, samples
    lines = _count_lines(text[newline + 1 :])
    if inflate.eof or used >= size:
        return lines, samples
    return round(lines * size / used), samples


_counts = {}


def count_table(path):
    """An input table's probes (its lines after the header, counted or
    estimated) and samples (the header's fields after the first four). A
    table that cannot be read counts as empty: its job then fails with
    levelmap-cli's own message."""
    try:
        st = os.stat(path)
        key = (path, st.st_size, st.st_mtime_ns)
        if key not in _counts:
            with open(path, "rb") as f:
                gz = f.read(2) == b"\x1f\x8b"
                f.seek(0)
                _counts[key] = (_count_gzip if gz else _count_plain)(f, st.st_size)
        return _counts[key]
    except (OSError, zlib.error, gzip.BadGzipFile):
        return 0, 0


def _mem_mib(base, per_probe, per_value, probes, samples, attempt):
    need = SNAKEMAKE_MIB + base + (per_probe * probes + per_value * probes * samples) / MIB
    return math.ceil(MEMORY_MARGIN * need) * attempt


def cli_mem_mib(probes, samples, attempt=1):
    """Memory (MiB, Slurm's M) of a levelmap-cli job."""
    return _mem_mib(
        CLI_BASE_MIB, CLI_BYTES_PER_PROBE, CLI_BYTES_PER_VALUE, probes, samples, attempt
    )


def plot_mem_mib(probes, samples, attempt=1):
    """Memory (MiB) of a levelmap-plot job."""
    return _mem_mib(
        PLOT_BASE_MIB, PLOT_BYTES_PER_PROBE, PLOT_BYTES_PER_VALUE, probes, samples, attempt
    )


def runtime_minutes(probes, samples, attempt=1):
    """Time limit (minutes) of a levelmap-cli or levelmap-plot job."""
    seconds = TIME_MARGIN * CLI_SECONDS_PER_VALUE * probes * samples
    return (MIN_RUNTIME_MINUTES + math.ceil(seconds / 60)) * attempt


def _table_need(per_probe, per_value, probes, samples):
    return per_probe * probes + per_value * probes * samples


def batch_mem_mib(paths, threads, plots=False, attempt=1):
    """Memory (MiB) of a batch job: levelmap-cli --each runs up to threads
    of its tables at a time (the largest ones at once, at worst), and then
    levelmap-plot as many at a time."""
    counts = [count_table(path) for path in paths]
    at_once = max(1, min(threads, len(counts)))

    def need(base, per_probe, per_value):
        largest = sorted((_table_need(per_probe, per_value, *c) for c in counts), reverse=True)
        return SNAKEMAKE_MIB + at_once * base + sum(largest[:at_once]) / MIB

    cli = need(CLI_BASE_MIB, CLI_BYTES_PER_PROBE, CLI_BYTES_PER_VALUE)
    plot = need(PLOT_BASE_MIB, PLOT_BYTES_PER_PROBE, PLOT_BYTES_PER_VALUE) if plots else 0
    return math.ceil(MEMORY_MARGIN * max(cli, plot)) * attempt


def batch_runtime_minutes(paths, threads, plots=False, attempt=1):
    """Time limit (minutes) of a batch job: its tables' segmenting time
    shared among its threads, once more for the pictures."""
    values = sum(probes * samples for probes, samples in map(count_table, paths))
    seconds = TIME_MARGIN * CLI_SECONDS_PER_VALUE * values * (2 if plots else 1)
    seconds /= max(1, min(threads, len(paths)))
    return (MIN_RUNTIME_MINUTES + math.ceil(seconds / 60)) * attempt


def formula():
    """The formulas with the figures in them, as the README gives them."""
    return (
        f"levelmap-cli memory = {MEMORY_MARGIN} x ({SNAKEMAKE_MIB + CLI_BASE_MIB} MiB"
        f" + {CLI_BYTES_PER_PROBE:.0f} B per probe + {CLI_BYTES_PER_VALUE:.1f} B per value)\n"
        f"levelmap-plot memory = {MEMORY_MARGIN} x ({SNAKEMAKE_MIB + PLOT_BASE_MIB} MiB"
        f" + {PLOT_BYTES_PER_PROBE:.0f} B per probe + {PLOT_BYTES_PER_VALUE:.1f} B per value)\n"
        f"time = {MIN_RUNTIME_MINUTES} min + {TIME_MARGIN} x"
        f" {CLI_SECONDS_PER_VALUE * 1e6:.2f} s per million values\n"
        "(a value: one probe of one sample; a retry asks for 2x, 3x, ...)"
    )


def main(args):
    if not args or args[0] in ("-h", "--help"):
        print(__doc__.strip())
        print()
        print(formula())
        return 0 if args else 2
    if args[0] == "--batch":
        # One batch job of the tables: its memory and time with THREADS.
        # (--plots: with a picture per table.)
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
    print("Probes\tSamples\tMemory (MiB)\tPlot memory (MiB)\tTime (min)\tTable")
    for path in args:
        probes, samples = count_table(path)
        print(
            f"{probes}\t{samples}\t{cli_mem_mib(probes, samples)}"
            f"\t{plot_mem_mib(probes, samples)}\t{runtime_minutes(probes, samples)}\t{path}"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
