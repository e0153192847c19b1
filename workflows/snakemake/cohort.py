"""The cohort files of the Levelmap workflow: every table's per-sample
summary lines in one table, and beside it the list of the tables that gave no
result, with the first line of their error; and, over the tables that
succeeded, one SEG file and one markers file (one GISTIC 2 run for the
cohort), a penetrance table with its pictures, and a MultiQC table.

The workflow's cohort_summary rule runs this file as its script when every
table succeeded; after a failure the workflow calls write_cohort and
write_cohort_files itself with the tables that did succeed.
"""

import os
import re
import subprocess
import sys
import tempfile
from collections import Counter

FAILED_HEADER = "Table\tInput\tError\n"


class CohortError(Exception):
    pass


def _field(text):
    """A table name or message as one field of a tab-delimited line."""
    return " ".join(text.replace("\t", " ").splitlines())


def _write_atomically(path, text):
    """Writes the file whole or not at all: a temporary file beside it,
    renamed over it when complete."""
    folder = os.path.dirname(path) or "."
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".cohort-", suffix=".tmp")
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def first_error(log_path, not_before=None):
    """The first line of levelmap-cli's error in a job's log, with the line
    after it when that gives the detail (levelmap-cli writes "Error: Data not
    loaded" and then the file and the reason). None when the log has no error,
    does not exist, or is older than not_before (a log of an earlier run)."""
    try:
        if not_before is not None and os.path.getmtime(log_path) < not_before:
            return None
        with open(log_path, errors="replace") as f:
            lines = [line.rstrip("\n") for line in f]
    except OSError:
        return None
    for i, line in enumerate(lines):
        if line.startswith(("Error:", "levelmap-cli:", "levelmap-plot:")):
            following = lines[i + 1].strip() if i + 1 < len(lines) else ""
            if following and not following.startswith(
                ("Error:", "Warning:", "Wrote ", "Try ", "levelmap-")
            ):
                return f"{line}; {following}"
            return line
    return None


def write_cohort(summary_out, failed_out, good, failed, mtime=None):
    """Writes the cohort table and the list of failed tables.

    good: (table name, summary file) of every table that succeeded, in order.
    failed: (table name, input path, message) of every table that did not.
    The cohort table has the header "Table" and the summaries' own header,
    then every summary line of every good table led by the table's name.
    With no good table there is no header to give, so no cohort table is
    written and an older one is removed. mtime, when given, is set on both
    files (a cohort made after a failure is dated before its inputs, so that
    the next run makes it again). Raises CohortError for a summary that is
    empty or whose header differs from the first one's."""
    header = None
    first = None
    out = []
    for name, path in good:
        with open(path) as f:
            lines = f.read().splitlines()
        if not lines:
            raise CohortError(f"{path}: the summary is empty")
        if header is None:
            header, first = lines[0], path
            out.append(f"Table\t{header}\n")
        elif lines[0] != header:
            raise CohortError(f"{path}: the header differs from that of {first}")
        out.extend(f"{_field(name)}\t{line}\n" for line in lines[1:])
    listing = FAILED_HEADER + "".join(
        f"{_field(name)}\t{_field(path)}\t{_field(message)}\n" for name, path, message in failed
    )
    _write_atomically(failed_out, listing)
    if out:
        _write_atomically(summary_out, "".join(out))
    elif os.path.exists(summary_out):
        os.unlink(summary_out)
    if mtime is not None:
        for path in (summary_out, failed_out):
            if os.path.exists(path):
                os.utime(path, (mtime, mtime))


def _read_table(path):
    """A tab-delimited file's header fields and rows (lists of fields)."""
    with open(path, newline="") as f:
        lines = f.read().splitlines()
    if not lines:
        raise CohortError(f"{path}: the file is empty")
    return lines[0].split("\t"), [line.split("\t") for line in lines[1:] if line]


def chromosome_key(name):
    """Sorts chromosomes 1, 2, ..., 22, X, Y, then any other by its text
    ("chr" before a name is passed over)."""
    bare = re.sub(r"^chr", "", name, flags=re.IGNORECASE)
    if bare.isdigit():
        return (0, int(bare), "")
    order = {"X": 1, "Y": 2, "M": 3, "MT": 3}
    return (1, order.get(bare.upper(), 9), bare)


def sample_ids(tables):
    """A unique cohort ID for every (table, sample): the sample's name, or
    TABLE/NAME where more than one table has a sample of that name.
    tables: (table name, [sample names])."""
    count = Counter(sample for _, samples in tables for sample in set(samples))
    ids, used = {}, set()
    for table, samples in tables:
        for index, sample in enumerate(samples):
            text = _field(sample if count[sample] == 1 else f"{table}/{sample}")
            unique, n = text, 1
            while unique in used:
                n += 1
                unique = f"{text}#{n}"
            used.add(unique)
            ids[(table, index)] = unique
    return ids


def _levels_by_piece(intervals):
    """A sample's intervals (chromosome, begin, end, level; nested ones
    inside others) as the pieces of its step function: (chromosome, begin,
    end, level) where the innermost interval's level holds, end exclusive."""
    pieces = []
    by_chr = {}
    for chrom, beg, end, level in intervals:
        by_chr.setdefault(chrom, []).append((beg, end + 1, level))
    for chrom, spans in by_chr.items():
        cuts = sorted({p for beg, end, _ in spans for p in (beg, end)})
        for left, right in zip(cuts, cuts[1:]):
            covering = [(end - beg, level) for beg, end, level in spans if beg <= left and end >= right]
            if covering:
                pieces.append((chrom, left, right, min(covering)[1]))
    return pieces


def write_cohort_files(results, good, plot=None, plot_options=(), names=None):
    """The cohort files over the tables that succeeded, in folder results:
    cohort.seg and cohort.markers.txt (when the tables have SEG and markers
    files), cohort.penetrance.txt, levelmap_mqc.tsv, and with plot (the
    levelmap-plot program) the cohort's heatmap and penetrance pictures.
    good: table names. Returns the files written."""
    names = names or {}
    tables, summaries = [], {}
    for table in good:
        header, rows = _read_table(f"{results}/{table}.summary.txt")
        column = {name: i for i, name in enumerate(header)}
        summaries[table] = (column, rows)
        tables.append((table, [row[column["Name"]] for row in rows]))
    ids = sample_ids(tables)
    samples = sum(len(s) for _, s in tables)
    written = []
    extents = {}  # chromosome: (first, last position) of the segments

    # One SEG file: every table's segments under the samples' cohort IDs,
    # and the union of the markers.
    segs = [f"{results}/{t}.seg" for t in good]
    markers = [f"{results}/{t}.markers.txt" for t in good]
    if good and all(map(os.path.exists, segs)):
        header_line, out, last = None, [], {}
        trimmed, dropped = [], []
        for (table, sample_names), path in zip(tables, segs):
            header, rows = _read_table(path)
            header_line = header_line or "\t".join(header) + "\n"
            index = {name: i for i, name in enumerate(sample_names)}
            for row in rows:
                if row[0] not in index:
                    raise CohortError(f"{path}: sample {row[0]} is not in {table}.summary.txt")
                sid = ids[(table, index[row[0]])]
                start, end = int(row[2]), int(row[3])
                key = (sid, row[1])
                if key in last:
                    before = out[last[key]]
                    if start <= int(before[3]):
                        # Segments of one sample never overlap in the cohort
                        # file: one that starts where the one before ends
                        # (probes at one position in both) ends the one
                        # before a base earlier; one that starts before
                        # (probes out of order) is left out.
                        if start > int(before[2]):
                            before[3] = str(start - 1)
                            trimmed.append(f"{path}: {row[0]} {row[1]}:{start}")
                        else:
                            dropped.append(f"{path}: {row[0]} {row[1]}:{start}-{end}")
                            continue
                last[key] = len(out)
                out.append([sid] + row[1:])
        for kind, items in (("ended a base earlier", trimmed), ("left out", dropped)):
            if items:
                print(
                    f"Warning: cohort.seg: {len(items)} segments {kind}, as the next segment of"
                    f" the sample starts where they end or before, the first {items[0]}",
                    file=sys.stderr,
                )
        for row in out:
            first, last_end = extents.get(row[1], (int(row[2]), int(row[3])))
            extents[row[1]] = (min(first, int(row[2])), max(last_end, int(row[3])))
        out = [header_line] + ["\t".join(row) + "\n" for row in out]
        _write_atomically(f"{results}/cohort.seg", "".join(out))
        written.append(f"{results}/cohort.seg")
        if all(map(os.path.exists, markers)):
            # Tables of the same bins have the same markers: only the lines
            # that no table before had are taken apart (2,000 files of 20,000
            # markers each are then 20,000 lines, not 40 million), and a
            # position keeps the name of the first table that has it.
            union, header, seen, previous = {}, None, set(), None
            for path in markers:
                with open(path, "rb") as f:
                    data = f.read()
                if data == previous:
                    continue
                previous = data
                lines = data.decode().splitlines()
                if not lines:
                    raise CohortError(f"{path}: the file is empty")
                header = lines[0].split("\t")
                new = set(lines[1:])
                new.difference_update(seen)
                if not new:
                    continue
                seen.update(new)
                for line in lines[1:]:
                    if line and line in new:
                        name, chrom, pos = line.split("\t")[:3]
                        union.setdefault((chrom, int(pos)), name)
            lines = [
                f"{name}\t{chrom}\t{pos}\n"
                for (chrom, pos), name in sorted(
                    union.items(), key=lambda kv: (chromosome_key(kv[0][0]), kv[0][1])
                )
            ]
            _write_atomically(f"{results}/cohort.markers.txt", "\t".join(header) + "\n" + "".join(lines))
            written.append(f"{results}/cohort.markers.txt")

    # Penetrance: where the samples of all tables have a gain or a loss.
    pieces = {}  # cohort ID: pieces of its step function
    for table, sample_names in tables:
        _, rows = _read_table(f"{results}/{table}.intrvl.txt")
        found = {}
        for row in rows:
            found.setdefault(int(row[0]) - 1, []).append((row[1], int(row[2]), int(row[3]), float(row[5])))
        for index in range(len(sample_names)):
            pieces[ids[(table, index)]] = _levels_by_piece(found.get(index, []))
    events = {}
    for sample_pieces in pieces.values():
        for chrom, left, right, level in sample_pieces:
            if level == 0:
                continue
            kind = 0 if level > 0 else 1
            at = events.setdefault(chrom, {})
            at.setdefault(left, [0, 0])[kind] += 1
            at.setdefault(right, [0, 0])[kind] -= 1
    # The penetrance table spans every chromosome of the segments, with no
    # gains and losses where there are none.
    for chrom, (first, last_end) in extents.items():
        at = events.setdefault(chrom, {})
        at.setdefault(first, [0, 0])
        at.setdefault(last_end + 1, [0, 0])
    lines = ["Chr\tStart\tEnd\tSamples\tGained\tLost\tGainedFraction\tLostFraction\n"]
    regions = []
    for chrom in sorted(events, key=chromosome_key):
        gained = lost = 0
        points = sorted(events[chrom].items())
        for (pos, (g, l)), (following, _) in zip(points, points[1:]):
            gained, lost = gained + g, lost + l
            regions.append((chrom, pos, following, gained, lost))
            lines.append(
                f"{_field(chrom)}\t{pos}\t{following - 1}\t{samples}\t{gained}\t{lost}"
                f"\t{gained / samples:.6f}\t{lost / samples:.6f}\n"
            )
    _write_atomically(f"{results}/cohort.penetrance.txt", "".join(lines))
    written.append(f"{results}/cohort.penetrance.txt")

    # The MultiQC table: one row per sample.
    mqc = [
        "# id: 'levelmap'\n",
        "# section_name: 'Levelmap'\n",
        "# description: 'Copy-number gains and losses per sample: noise estimate,"
        " segments called, and the share of the probes in gains and in losses.'\n",
        "# plot_type: 'table'\n",
        "# pconfig:\n",
        "#     id: 'levelmap_table'\n",
        "#     namespace: 'Levelmap'\n",
        "Sample\tTable\tNoise\tSegments\tGained fraction\tLost fraction\n",
    ]
    for table, sample_names in tables:
        column, rows = summaries[table]
        for index, row in enumerate(rows):
            segments = int(row[column["GainSegments"]]) + int(row[column["LossSegments"]])
            mqc.append(
                f'"{ids[(table, index)]}"\t"{_field(table)}"\t{row[column["Noise"]]}\t{segments}'
                f'\t{row[column["GainProbeFraction"]]}\t{row[column["LossProbeFraction"]]}\n'
            )
    _write_atomically(f"{results}/levelmap_mqc.tsv", "".join(mqc))
    written.append(f"{results}/levelmap_mqc.tsv")

    if plot and regions and samples:
        written += _cohort_pictures(results, pieces, regions, plot, plot_options)
    return written


# The most values (samples x regions) the cohort pictures are drawn from.
MAX_PICTURE_VALUES = 20_000_000


def _cohort_pictures(results, pieces, regions, plot, plot_options):
    """The cohort's heatmap and penetrance pictures, drawn by levelmap-plot
    from a table of the cohort's regions (one row each, every sample's level
    there) and the same levels as its step file."""
    order = list(pieces)
    if len(order) * len(regions) > MAX_PICTURE_VALUES:
        print(
            f"No cohort pictures: {len(order)} samples x {len(regions)} regions is more than"
            f" {MAX_PICTURE_VALUES} values (see cohort.penetrance.txt)"
        )
        return []
    # Every sample's level in every region: its pieces and the regions are
    # both in order along each chromosome.
    columns = []
    for sid in order:
        by_chr = {}
        for chrom, left, right, level in pieces[sid]:
            by_chr.setdefault(chrom, []).append((left, right, level))
        column, at, chrom_now = [], 0, None
        for chrom, left, _, _, _ in regions:
            if chrom != chrom_now:
                chrom_now, at, mine = chrom, 0, sorted(by_chr.get(chrom, []))
            while at < len(mine) and mine[at][1] <= left:
                at += 1
            inside = at < len(mine) and mine[at][0] <= left
            column.append(f"{mine[at][2]:.6f}" if inside else "0")
        columns.append(column)
    header = "pID\tName\tChr\tPos\t" + "\t".join(order) + "\n"
    body = [
        f"r{n}\tr{n}\t{chrom}\t{left}\t" + "\t".join(values) + "\n"
        for n, ((chrom, left, _, _, _), values) in enumerate(zip(regions, zip(*columns)))
    ]
    folder = f"{results}/plots/cohort"
    os.makedirs(folder, exist_ok=True)
    table = f"{results}/.cohort-regions.txt"
    step = f"{results}/.cohort-regions.step.txt"
    _write_atomically(table, header + "".join(body))
    _write_atomically(step, header + "".join(body))
    drawn = []
    try:
        for view in ("heatmap", "penetrance"):
            options = list(plot_options)
            done = subprocess.run(
                [plot, "--view", view, *options, "--name", "cohort", "--step", step,
                 "--output-dir", folder, "--", table],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            )
            if done.returncode != 0:
                raise CohortError(f"levelmap-plot --view {view}: {done.stderr.strip()}")
            drawn.append(f"{folder}/cohort.{view}")
    finally:
        for path in (table, step):
            try:
                os.unlink(path)
            except OSError:
                pass
    return drawn


if "snakemake" in globals():
    # Run as the cohort_summary rule's script: every table succeeded.
    try:
        tables = [tuple(pair) for pair in snakemake.params.tables]
        write_cohort(snakemake.output.summary, snakemake.output.failed, tables, [])
        write_cohort_files(
            snakemake.params.results,
            [name for name, _ in tables],
            snakemake.params.plot or None,
            list(snakemake.params.plot_options),
        )
    except (CohortError, OSError, ValueError, KeyError, IndexError) as e:
        raise SystemExit(f"Error: {e}")
