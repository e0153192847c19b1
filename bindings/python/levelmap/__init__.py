"""Levelmap from Python: find DNA copy-number gains and losses.

The functions run the same Calculate run as levelmap-cli, on NumPy arrays,
on pandas DataFrames or on input files, with the same results to the bit:

    import levelmap
    result = levelmap.segment(values, chrom, pos)   # values: probes x samples
    result.segments                                 # a DataFrame, one row per segment
    result.noise                                    # the noise estimate of every sample

threshold and min_diff default to levelmap-cli's defaults; a number given is
read as the text typed for it on the command line (8.1 as "--threshold 8.1").
Odd input and doubtful results are reported as LevelmapWarning, failures of
the loader and the run as LevelmapError, with the texts levelmap-cli prints.
"""

import os
import warnings

import numpy as np
import pandas as pd

from . import _core

__all__ = ["segment", "segment_frame", "load", "run", "Result", "LevelmapError",
           "LevelmapWarning"]

_SEGMENT_COLUMNS = ["sample", "chromosome", "start", "end", "num_mark", "probes", "level"]
_INT32 = np.iinfo(np.int32)


class LevelmapError(RuntimeError):
    """A load or a run failed; the message is levelmap-cli's."""


class LevelmapWarning(UserWarning):
    """Odd input or a doubtful result; the message is levelmap-cli's."""


class Result:
    """The results of one run.

    segments: a DataFrame with one row per segment of the step function, in
        table order (sample by sample, chromosome run by run): sample (the
        column index for arrays, the column name for frames and files),
        chromosome, start and end (the positions of its first and last
        probe), num_mark (its probes with a measured value), probes (all its
        probes) and level.
    noise: the noise estimate of every sample (float32), as the run used it.
    levels: with levels=True, the level of every probe in every sample
        (float32, probes x samples), as the step file gives it; else None.
    samples: the samples, in column order.
    files: the files a run on a file wrote, else an empty list.
    """

    def __init__(self, segments, noise, levels, samples, files=()):
        self.segments = segments
        self.noise = noise
        self.levels = levels
        self.samples = list(samples)
        self.files = list(files)

    def __repr__(self):
        return "<levelmap.Result: %d samples, %d segments>" % (len(self.samples),
                                                               len(self.segments))


def _say(out, depth):
    # depth: the calls between the caller's code and this one.
    for text in out.get("warnings", ()):
        warnings.warn(text, LevelmapWarning, stacklevel=depth + 1)
    if out["error"] is not None:
        raise LevelmapError(out["error"])


def _result(out, samples, files=()):
    frame = pd.DataFrame({c: out[c] for c in _SEGMENT_COLUMNS})
    labels = np.empty(len(samples), dtype=object)
    labels[:] = list(samples)
    frame["sample"] = labels[out["sample"]] if len(frame) else pd.Series([], dtype=object)
    return Result(frame, out["noise"], out["levels"], samples, files)


def _jobs(jobs):
    if isinstance(jobs, (bool, np.bool_)) or not isinstance(jobs, (int, np.integer)):
        raise TypeError("jobs must be an int, not %s" % type(jobs).__name__)
    if jobs < 0:
        raise ValueError("jobs must be 0 (one thread per core) or more, not %d" % jobs)
    return int(min(jobs, _INT32.max))


def _max_intervals(n):
    if n is None:
        return _core.DEFAULT_MAX_INTERVALS
    if isinstance(n, (bool, np.bool_)) or not isinstance(n, (int, np.integer)):
        raise TypeError("max_intervals must be an int or None, not %s" % type(n).__name__)
    if n < 1 or n > _INT32.max:
        raise ValueError("max_intervals must be a whole number from 1 to %d, not %d"
                         % (_INT32.max, n))
    return int(n)


def _int32(name, a, n):
    a = np.asarray(a)
    if a.ndim != 1 or len(a) != n:
        raise ValueError("%s must be 1-D with one entry per probe (%d), not of shape %s"
                         % (name, n, a.shape))
    if a.dtype.kind not in "iu":
        raise TypeError("%s must hold integers, not %s" % (name, a.dtype))
    if len(a) and (a.min() < _INT32.min or a.max() > _INT32.max):
        raise ValueError("%s holds values outside the 32-bit range" % name)
    return np.ascontiguousarray(a, dtype=np.int32)


def _chromosomes(a, n):
    a = np.asarray(a)
    if a.ndim == 1 and a.dtype.kind in "OUS" and len(a) == n:
        # Names as the input file may hold them: "7", "chr7", "X", "chrY".
        return _core.read_chromosomes([x.decode() if isinstance(x, bytes) else str(x)
                                       for x in a])
    return _int32("chrom", a, n)


def _values(values):
    v = np.asarray(values)
    if v.ndim != 2:
        raise ValueError("values must be 2-D (probes x samples), not of shape %s" % (v.shape,))
    if v.dtype.kind != "f" or v.dtype.itemsize not in (4, 8):
        raise TypeError("values must be float32 or float64, not %s" % v.dtype)
    if not v.dtype.isnative or any(s % v.dtype.itemsize for s in v.strides):
        v = np.ascontiguousarray(v, dtype=v.dtype.newbyteorder("="))
    return v


def segment(values, chrom, pos, threshold=None, min_diff=None, levels=False, jobs=0,
            samples=None, reference_scan=False, max_intervals=None, outliers="auto"):
    """Segments every sample of a probes x samples array.

    values: 2-D float32 or float64 array, one row per probe in table order,
        one column per sample; NaN marks a missing value. float64 values are
        rounded to float32, as the loader rounds the numbers of a file.
    chrom: the chromosome of every probe (integers, 23 and 24 for X and Y;
        texts such as "chr7" or "X" are read as the input file's are).
    pos: the position of every probe (integers).
    threshold, min_diff: the run's parameters; None for levelmap-cli's
        defaults.
    levels: also return the level of every probe (Result.levels).
    jobs: threads (0: one per core); the results do not depend on it.
    samples: names for the samples (default: their column indices).
    reference_scan: segment with the plain reference scan (slower, the same
        results).
    max_intervals: the most intervals kept per chromosome run of a sample
        (levelmap-cli --max-intervals; None: its default, 2000); raise it for
        dense profiles such as sequencing bins.
    outliers: "smooth", "keep" or "auto" (levelmap-cli --outliers; auto keeps
        the values of arrays given here, as of a Levelmap table).
    """
    return _segment(values, chrom, pos, threshold, min_diff, levels, jobs, samples,
                    reference_scan, max_intervals, 3, outliers)


def _segment(values, chrom, pos, threshold, min_diff, levels, jobs, samples, reference_scan,
             max_intervals, depth, outliers="auto"):
    v = _values(values)
    n = v.shape[0]
    c = _chromosomes(chrom, n)
    p = _int32("pos", pos, n)
    if samples is None:
        labels = list(range(v.shape[1]))
    else:
        labels = list(samples)
        if len(labels) != v.shape[1]:
            raise ValueError("samples names %d samples, values has %d" % (len(labels),
                                                                          v.shape[1]))
    out = _core.segment(v, c, p, [str(s) for s in labels], threshold, min_diff, bool(levels),
                        _jobs(jobs), _max_intervals(max_intervals), bool(reference_scan),
                        str(outliers))
    _say(out, depth)
    return _result(out, labels)


_CHROM_COLUMNS = ("chromosome", "chrom")
_POS_COLUMNS = ("start", "pos")
# Columns of a probe table that are neither its place nor a sample.
_OTHER_COLUMNS = ("end", "id", "name")


def _column(df, names, what):
    for name in names:
        if name in df.columns:
            return name
    raise ValueError("the DataFrame has no %s column (%s)" % (what, " or ".join(names)))


def segment_frame(df, threshold=None, min_diff=None, levels=False, jobs=0, samples=None,
                  reference_scan=False, max_intervals=None, outliers="auto"):
    """Segments a DataFrame of probes: the chromosome in column "chromosome"
    or "chrom", the position in "start" or "pos", and one column per sample
    (by default every other column but "end", "id" and "name"; samples= names
    them). Sample columns must be of a float type; NaN marks a missing value.
    The rest as for segment(); the segments name their samples by column.
    """
    if not isinstance(df, pd.DataFrame):
        raise TypeError("segment_frame takes a pandas DataFrame, not %s" % type(df).__name__)
    chrom = _column(df, _CHROM_COLUMNS, "chromosome")
    pos = _column(df, _POS_COLUMNS, "position")
    if samples is None:
        skip = {chrom, pos, *_OTHER_COLUMNS}
        samples = [c for c in df.columns if c not in skip]
    else:
        samples = list(samples)
        missing = [s for s in samples if s not in df.columns]
        if missing:
            raise ValueError("no such sample column: %s" % ", ".join(map(str, missing)))
    for s in samples:
        if not pd.api.types.is_float_dtype(df[s].dtype):
            raise TypeError("sample column %r must be of a float type, not %s" % (s, df[s].dtype))
    dtypes = {df[s].dtype for s in samples}
    dtype = np.float32 if dtypes == {np.dtype(np.float32)} else np.float64
    values = df[samples].to_numpy(dtype=dtype, na_value=np.nan) if samples else \
        np.empty((len(df), 0), dtype=dtype)
    return _segment(values, df[chrom].to_numpy(), df[pos].to_numpy(), threshold, min_diff,
                    levels, jobs, samples, reference_scan, max_intervals, 3, outliers)


def load(path, jobs=0):
    """Loads an input table as levelmap-cli does and returns it as a
    DataFrame: columns id, name, chromosome, start, then one float32 column
    per sample with NaN where a value is missing (segment_frame takes it as
    it is). Odd input is reported as LevelmapWarning; a file that does not
    load raises LevelmapError ("Data not loaded" and the reason).
    """
    out = _core.load(os.fsencode(path), _jobs(jobs))
    _say(out, 2)
    fixed = pd.DataFrame({"id": out["id"], "name": out["name"],
                          "chromosome": out["chromosome"], "start": out["start"]})
    samples = pd.DataFrame(out["values"], columns=pd.Index(out["samples"], dtype=object))
    return pd.concat([fixed, samples], axis=1)


def run(path, threshold=None, min_diff=None, penetrance=True, seg=False, summary=False,
        output_dir=None, levels=False, jobs=0, reference_scan=False, max_intervals=None,
        outliers="auto"):
    """Runs levelmap-cli's analysis on an input file: loads it, segments every
    sample and writes STEM.intrvl.txt and STEM.step.txt (with seg=True also
    STEM.seg, with summary=True STEM.summary.txt) beside it or into
    output_dir, each file complete or not at all. Returns the Result (its
    files lists what was written). Warnings and errors as levelmap-cli
    prints them, as LevelmapWarning and LevelmapError.
    """
    if output_dir is not None and os.fspath(output_dir) in ("", b""):
        raise ValueError("output_dir is empty; None writes beside the input")
    out = _core.run(os.fsencode(path), threshold, min_diff, bool(penetrance), bool(seg),
                    bool(summary), b"" if output_dir is None else os.fsencode(output_dir),
                    bool(levels), _jobs(jobs), _max_intervals(max_intervals),
                    bool(reference_scan), str(outliers))
    _say(out, 2)
    return _result(out, out["samples"], [os.fsdecode(f) for f in out["files"]])
