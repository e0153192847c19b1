"""The cohort table of the Levelmap workflow: every table's per-sample
summary lines in one table, and beside it the list of the tables that gave no
result, with the first line of their error.

The workflow's cohort_summary rule runs this file as its script when every
table succeeded; after a failure the workflow calls write_cohort itself with
the tables that did succeed.
"""

import os
import tempfile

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


if "snakemake" in globals():
    # Run as the cohort_summary rule's script: every table succeeded.
    try:
        write_cohort(
            snakemake.output.summary,
            snakemake.output.failed,
            list(zip(snakemake.params.tables, snakemake.input)),
            [],
        )
    except CohortError as e:
        raise SystemExit(f"Error: {e}")
