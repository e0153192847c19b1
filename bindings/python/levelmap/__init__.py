"""Levelmap from Python: find DNA copy-number gains and losses.

The functions run the same Calculate run as levelmap-cli, on NumPy arrays,
on pandas DataFrames or on input files, with the same results to the bit:

    import levelmap
    result = levelmap.segment(values, chrom, pos)   # values: probes x samples
    result.segments                                 # a DataFrame, one row per segment
    result.noise                                    # the noise estimate of every sample
    result.summary                                  # gains and losses of every sample
    result.plot("S1")                               # the sample's profile (matplotlib)

threshold and min_diff default to levelmap-cli's defaults; a number given is
read as the text typed for it on the command line (8.1 as "--threshold 8.1").
Odd input and doubtful results are reported as LevelmapWarning, failures of
the loader and the run as LevelmapError, with the texts levelmap-cli prints.
A run stops within about a second on Ctrl-C (KeyboardInterrupt).
"""

import html
import math
import os
import tempfile
import warnings

import numpy as np
import pandas as pd

from . import _core

__version__ = _core.__version__

__all__ = ["segment", "segment_frame", "load", "run", "Result", "LevelmapError",
           "LevelmapWarning", "__version__"]

_SEGMENT_COLUMNS = ["sample", "chromosome", "chromosome_name", "start", "end", "num_mark",
                    "probes", "mean", "level"]
_SUMMARY_COLUMNS = ["sample", "noise", "score_threshold", "gain_segments", "loss_segments",
                    "gain_probe_fraction", "loss_probe_fraction", "gain_position_fraction",
                    "loss_position_fraction"]
_INT32 = np.iinfo(np.int32)


class LevelmapError(RuntimeError):
    """A load or a run failed; the message is levelmap-cli's."""


class LevelmapWarning(UserWarning):
    """Odd input or a doubtful result; the message is levelmap-cli's."""


class Result:
    """The results of one run.

    segments: a DataFrame with one row per segment of the step function, in
        table order (sample by sample, chromosome run by chromosome run):
        sample (the column index for arrays, the column name for frames and
        files), chromosome, start (the position of its first probe), end
        (the end of its last probe's bin where the input gives bins, else
        that probe's position), num_mark (its probes with a measured value),
        probes (all its probes), mean (the mean of its measured values, NaN
        when it has none) and level (the step function's level).
    noise: the noise estimate of every sample (float32), as the run used it.
    summary: a DataFrame with one row per sample, as levelmap-cli's summary
        file gives it: the noise, the score threshold, the gained and lost
        segments and the shares of probes and positions gained and lost.
    levels: with levels=True, the level of every probe in every sample
        (float32, probes x samples), as the step file gives it; else None.
    samples: the samples, in column order.
    files: the files a run on files wrote, else an empty list.

    In a notebook the result shows as its segments table; plot(sample) draws
    a sample's profile, to_seg(path) and to_cns(path) write the segments for
    other tools.
    """

    def __init__(self, segments, noise, levels, samples, files=(), summary=None, probes=None,
                 kept=None):
        self.segments = segments
        self.noise = noise
        self.levels = levels
        self.samples = list(samples)
        self.files = list(files)
        self.summary = summary if summary is not None else pd.DataFrame(
            columns=_SUMMARY_COLUMNS)
        # (chromosome, position, values) of the probes, when the result was
        # made from arrays or a frame: what plot() draws as points.
        self._probes = probes
        # The run's table and segments in the core, which writes the files
        # other tools read as levelmap-cli writes them.
        self._kept = kept

    def __repr__(self):
        return "<levelmap.Result: %d samples, %d segments>" % (len(self.samples),
                                                               len(self.segments))

    def _repr_html_(self):
        noise = ", ".join("%s %s" % (html.escape(str(s)), "%.4g" % n)
                          for s, n in zip(self.samples, self.noise))
        return ("<p><b>levelmap result</b>: %d samples, %d segments; noise: %s</p>%s"
                % (len(self.samples), len(self.segments), noise,
                   self.segments._repr_html_()))

    def _sample_index(self, sample):
        for i, s in enumerate(self.samples):
            if s == sample or (isinstance(sample, str) and str(s) == sample):
                return i
        if isinstance(sample, (int, np.integer)) and not isinstance(sample, bool) and \
                0 <= sample < len(self.samples):
            return int(sample)
        raise KeyError("no sample %r; the samples are %s"
                       % (sample, ", ".join(map(repr, self.samples))))

    def plot(self, sample, chromosome=None, ax=None):
        """Draws a sample's profile with matplotlib (imported only here):
        the step function's levels and the segments' means along the genome
        (chromosomes side by side, or only chromosome= when given), and the
        probes' values where the result was made from arrays or a frame.
        sample: its name or its column index. Returns the matplotlib Axes.
        """
        import matplotlib.pyplot as plt

        index = self._sample_index(sample)
        name = self.samples[index]
        seg = self.segments[self.segments["sample"] == name]
        if chromosome is not None:
            if isinstance(chromosome, str) and (seg["chromosome_name"] == chromosome).any():
                seg = seg[seg["chromosome_name"] == chromosome]
            else:
                number = _core.chromosome_number(_encoded("chromosome", chromosome)) \
                    if isinstance(chromosome, str) else int(chromosome)
                seg = seg[seg["chromosome"] == number]
        if ax is None:
            _, ax = plt.subplots(figsize=(12, 4))
        # Where each chromosome begins on the x axis.
        chromosomes = list(dict.fromkeys(seg["chromosome"].tolist()))
        offset, width = {}, 0
        ends = seg.groupby("chromosome")["end"].max() if len(seg) else {}
        for c in chromosomes:
            offset[c] = width
            width += int(ends[c]) + 1
        if self._probes is not None:
            chrom, pos, values = self._probes
            column = values[:, index]
            keep = np.isin(chrom, chromosomes) & ~np.isnan(column)
            x = pos[keep] + np.array([offset[c] for c in chrom[keep]], dtype=np.int64)
            ax.plot(x, column[keep], ".", color="0.6", markersize=2, label="values")
        for label, column, style in (("level", "level", "-"), ("mean", "mean", "--")):
            xs, ys = [], []
            for row in seg.itertuples(index=False):
                base = offset[row.chromosome]
                xs += [base + row.start, base + row.end, np.nan]
                value = getattr(row, column)
                ys += [value, value, np.nan]
            ax.plot(xs, ys, style, linewidth=2 if column == "level" else 1, label=label)
        for c in chromosomes[1:]:
            ax.axvline(offset[c], color="0.85", linewidth=0.8)
        ax.set_xticks([offset[c] + (int(ends[c]) + 1) / 2 for c in chromosomes])
        names = dict(zip(seg["chromosome"].tolist(), seg["chromosome_name"].tolist()))
        ax.set_xticklabels([names[c] for c in chromosomes])
        ax.axhline(0, color="0.5", linewidth=0.5)
        ax.set_title(str(name))
        ax.set_ylabel("log ratio")
        ax.legend(loc="upper right")
        return ax

    def _segment_rows(self):
        s = self.segments
        return zip(s["sample"], s["chromosome_name"], s["start"], s["end"], s["num_mark"],
                   s["mean"], s["level"])

    def to_seg(self, path, level=False):
        """Writes the segments as a SEG file (ID chrom loc.start loc.end
        num.mark seg.mean), as levelmap-cli --seg does: seg.mean is the
        segment's mean (NA without a measured value), or its level with
        level=True. The file is complete or not written at all."""
        def lines():
            yield "ID\tchrom\tloc.start\tloc.end\tnum.mark\tseg.mean\n"
            for sample, chrom, start, end, marks, mean, lev in self._segment_rows():
                value = lev if level else mean
                yield "%s\t%s\t%d\t%d\t%d\t%s\n" % (
                    _plain(sample), _plain(chrom), start, end, marks,
                    "NA" if marks == 0 else "%f" % value)
        _write_whole(path, lines())

    def to_cns(self, path, sample=None):
        """Writes a sample's segments as a cnvkit segment table (.cns), as
        levelmap-cli --cns writes it: chromosome, 0-based start, end, gene,
        log2 (the segment's mean), depth (for a cnvkit input: the bins' mean
        depth, weighted by their weights), probes, weight (the bins' weights
        summed, or their count) and cn. sample: its name or column index;
        may be left out for a result of one sample. The file is complete or
        not written at all."""
        if sample is None:
            if len(self.samples) != 1:
                raise ValueError("a .cns file holds one sample; this result has %d (name one: "
                                 "to_cns(path, sample=NAME))" % len(self.samples))
            sample = 0
        index = self._sample_index(sample)
        if self._kept is None:
            raise ValueError("this result keeps no run to write a .cns file from")
        self._kept.write_cns(os.fsencode(os.fspath(path)), index)


def _plain(name):
    # A name as one field of a line: tabs and line ends become spaces.
    return str(name).replace("\t", " ").replace("\r", " ").replace("\n", " ")


def _write_whole(path, lines):
    # Written beside path and renamed over it once complete.
    path = os.fspath(path)
    folder = os.path.dirname(path) or "."
    fd, scratch = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            for line in lines:
                f.write(line)
        os.chmod(scratch, 0o666 & ~_umask())
        os.replace(scratch, path)
    except BaseException:
        os.unlink(scratch)
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _say(out, depth):
    # depth: the calls between the caller's code and this one.
    for text in out.get("warnings", ()):
        warnings.warn(text, LevelmapWarning, stacklevel=depth + 1)
    if out["error"] is not None:
        raise LevelmapError(out["error"])


def _result(out, samples, files=(), probes=None):
    frame = pd.DataFrame({c: out[c] for c in _SEGMENT_COLUMNS})
    labels = np.empty(len(samples), dtype=object)
    labels[:] = list(samples)
    frame["sample"] = labels[out["sample"]] if len(frame) else pd.Series([], dtype=object)
    summary = pd.DataFrame({c: out["summary"][c] for c in _SUMMARY_COLUMNS}) \
        if out["summary"] else None
    if summary is not None:
        summary["sample"] = list(samples)
    return Result(frame, out["noise"], out["levels"], samples, files, summary, probes,
                  out.get("kept"))


def _number_or_nan(name, value):
    # None: the default (NaN for the core).
    if value is None:
        return math.nan
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer,
                                                                      np.floating)):
        raise TypeError("%s must be a number or None, not %s" % (name, type(value).__name__))
    if math.isnan(float(value)):
        raise ValueError("%s: nan is not a number" % name)
    return float(value)


def _outliers(mode, neighbours, limit, pull):
    # The mode and the three numbers, checked in the core as levelmap-cli
    # checks its options.
    if not isinstance(mode, str):
        raise TypeError("outliers must be a str, not %s" % type(mode).__name__)
    return (mode, _number_or_nan("outlier_neighbours", neighbours),
            _number_or_nan("outlier_limit", limit), _number_or_nan("outlier_pull", pull))


def _min_depth(value):
    # Below 0: the rule of thin bins (levelmap-cli without --min-depth).
    depth = _number_or_nan("min_depth", value)
    if math.isnan(depth):
        return -1.0
    if depth < 0:
        raise ValueError("min_depth: %s is not a number of at least 0" % value)
    return depth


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


def _is_missing(x):
    try:
        return x is None or x is pd.NA or bool(pd.isna(x))
    except (TypeError, ValueError):
        return False


def _chromosomes(a, n):
    """(numbers, None) for integer chromosomes, (None, texts) for texts such
    as "7", "chr7" or "X", which the table reads as the loader reads its
    chromosome column."""
    a = np.asarray(a)
    if a.ndim == 1 and a.dtype.kind in "OUS" and len(a) == n:
        texts = []
        for i, x in enumerate(a):
            if isinstance(x, bytes):
                texts.append(x)
            elif _is_missing(x):
                raise ValueError("chrom holds a missing value (row %d)" % (i + 1))
            else:
                texts.append(_encoded("chromosome", str(x)))
        return None, texts
    return _int32("chrom", a, n), None


def _encoded(what, text):
    # A name as the bytes the table keeps: the bytes of a file's name that
    # are no UTF-8 come back as they were read (os.fsdecode's surrogates).
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as e:
        raise ValueError("%s %r holds the lone surrogate U+%04X at index %d, which is no "
                         "text; replace it (a name read with errors='surrogatepass'?)"
                         % (what, text, ord(text[e.start]), e.start)) from None


def _values(values):
    v = np.asarray(values)
    if v.ndim != 2:
        raise ValueError("values must be 2-D (probes x samples), not of shape %s" % (v.shape,))
    if v.dtype.kind != "f" or v.dtype.itemsize not in (4, 8):
        raise TypeError("values must be float32 or float64, not %s" % v.dtype)
    if not v.dtype.isnative or not v.flags.aligned or \
            any(s % v.dtype.itemsize for s in v.strides):
        # A copy in the machine's byte order, aligned.
        v = np.ascontiguousarray(v, dtype=v.dtype.newbyteorder("="))
        if not v.flags.aligned:
            v = v.copy()
    return v


def segment(values, chrom, pos, threshold=None, min_diff=None, levels=False, jobs=0,
            samples=None, reference_scan=False, max_intervals=None, end=None, outliers="auto",
            outlier_neighbours=None, outlier_limit=None, outlier_pull=None):
    """Segments every sample of a probes x samples array.

    values: 2-D float32 or float64 array, one row per probe in table order,
        one column per sample; NaN marks a missing value. float64 values are
        rounded to float32, as the loader rounds the numbers of a file.
    chrom: the chromosome of every probe: integers (23 and 24 for X and Y),
        or texts ("7", "chr7", "X"), read and warned of as the loader reads
        its chromosome column ("chr1_random" is merged into chromosome 1,
        "Un" read as chromosome 0, each with a LevelmapWarning).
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
    end: the end of every probe's bin (integers), when the probes are bins:
        the segments then end where their last bin ends, as in the SEG file.
    outliers: "smooth", "keep" or "auto" (levelmap-cli --outliers; auto keeps
        the values of arrays given here, as of a Levelmap table).
    outlier_neighbours, outlier_limit, outlier_pull: the smoothing's
        neighbours on each side, limit and pull (levelmap-cli
        --outlier-neighbours, --outlier-limit, --outlier-pull); None for its
        defaults (10, 4 and 2).
    """
    return _segment(values, chrom, pos, threshold, min_diff, levels, jobs, samples,
                    reference_scan, max_intervals, end, None, 3,
                    _outliers(outliers, outlier_neighbours, outlier_limit, outlier_pull))


def _segment(values, chrom, pos, threshold, min_diff, levels, jobs, samples, reference_scan,
             max_intervals, end, names, depth, outliers=("auto", math.nan, math.nan, math.nan)):
    v = _values(values)
    n = v.shape[0]
    numbers, texts = _chromosomes(chrom, n)
    if names is not None and numbers is not None:
        # The names of numbered chromosomes (load()'s chromosome_name).
        _, texts = _chromosomes(names, n)
    p = _int32("pos", pos, n)
    e = None if end is None else _int32("end", end, n)
    if samples is None:
        labels = list(range(v.shape[1]))
    else:
        labels = list(samples)
        if len(labels) != v.shape[1]:
            raise ValueError("samples names %d samples, values has %d" % (len(labels),
                                                                          v.shape[1]))
    sample_names = [s if isinstance(s, bytes) else _encoded("sample name", str(s))
                    for s in labels]
    out = _core.segment(v, numbers, texts, p, e, sample_names, threshold, min_diff, bool(levels),
                        _jobs(jobs), _max_intervals(max_intervals), bool(reference_scan),
                        outliers)
    _say(out, depth)
    probes = (numbers if numbers is not None else _core_chromosomes(out), p, v)
    return _result(out, labels, probes=probes)


def _core_chromosomes(out):
    # The chromosome numbers the table read from texts, for plot().
    return np.asarray(out["probe_chromosomes"], dtype=np.int32) \
        if "probe_chromosomes" in out else None


_CHROM_COLUMNS = ("chromosome", "chrom")
_POS_COLUMNS = ("start", "pos")
# Columns of a probe or bin table that are neither its place nor a sample:
# the end of a bin, the probe's id and name, and a cnvkit table's gene,
# read depth and weight (never segmented unless named).
_OTHER_COLUMNS = ("end", "id", "name", "chromosome_name", "gene", "depth", "weight")


def _column(df, names, what):
    found = [name for name in names if name in df.columns]
    if len(found) > 1:
        raise ValueError("the DataFrame has both a %r and a %r column for the %s; drop or "
                         "rename one of them" % (found[0], found[1], what))
    if found:
        return found[0]
    raise ValueError("the DataFrame has no %s column (%s)" % (what, " or ".join(names)))


def _unique(df, columns):
    counts = pd.Index(df.columns).value_counts()
    for c in columns:
        if counts.get(c, 0) > 1:
            raise ValueError("the DataFrame has %d columns named %r; rename them so that each "
                             "column has its own name" % (counts[c], c))


def segment_frame(df, threshold=None, min_diff=None, levels=False, jobs=0, samples=None,
                  reference_scan=False, max_intervals=None, value=None,
                  outliers="auto", outlier_neighbours=None, outlier_limit=None,
                  outlier_pull=None):
    """Segments a DataFrame of probes or bins: the chromosome in column
    "chromosome" or "chrom" (not both), the position in "start" or "pos"
    (not both), the bins' ends in "end" and the chromosomes' names in
    "chromosome_name" when it has them (as load() gives them), and one
    column per sample: by default every other column but "id", "name",
    "gene", "depth" and "weight"; samples= names them, and
    value= names the one value column of a one-sample bin table (a cnvkit
    .cnr read with pandas: value="log2"). Sample columns must be of a float
    type; NaN marks a missing value. The rest as for segment(); the segments
    name their samples by column.
    """
    if not isinstance(df, pd.DataFrame):
        raise TypeError("segment_frame takes a pandas DataFrame, not %s" % type(df).__name__)
    chrom = _column(df, _CHROM_COLUMNS, "chromosome")
    pos = _column(df, _POS_COLUMNS, "position")
    if value is not None:
        if samples is not None:
            raise ValueError("give value= or samples=, not both")
        samples = [value]
    if samples is None:
        skip = {chrom, pos, *_OTHER_COLUMNS}
        samples = [c for c in df.columns if c not in skip]
        if "log2" in samples and ("depth" in df.columns or "weight" in df.columns):
            # A cnvkit bin table: its log2 column is the one sample.
            samples = ["log2"]
    else:
        samples = list(samples)
        missing = [s for s in samples if s not in df.columns]
        if missing:
            raise ValueError("no such sample column: %s" % ", ".join(map(str, missing)))
    ends = "end" if "end" in df.columns and "end" not in samples else None
    names = "chromosome_name" if "chromosome_name" in df.columns else None
    _unique(df, [chrom, pos] + [c for c in (ends, names) if c] + samples)
    for s in samples:
        if not pd.api.types.is_float_dtype(df[s].dtype):
            raise TypeError("sample column %r must be of a float type, not %s" % (s, df[s].dtype))
    dtypes = {df[s].dtype for s in samples}
    dtype = np.float32 if dtypes == {np.dtype(np.float32)} else np.float64
    values = df[samples].to_numpy(dtype=dtype, na_value=np.nan) if samples else \
        np.empty((len(df), 0), dtype=dtype)
    return _segment(values, df[chrom].to_numpy(), df[pos].to_numpy(), threshold, min_diff,
                    levels, jobs, samples, reference_scan, max_intervals,
                    None if ends is None else df[ends].to_numpy(),
                    None if names is None else df[names].to_numpy(), 3,
                    _outliers(outliers, outlier_neighbours, outlier_limit, outlier_pull))


def _paths(path):
    # One path, or several (a list or tuple) joined into one table.
    paths = list(path) if isinstance(path, (list, tuple)) else [path]
    if not paths:
        raise ValueError("no input file given")
    return [os.fsencode(p) for p in paths]


def load(path, jobs=0, min_depth=None):
    """Loads an input table as levelmap-cli does and returns it as a
    DataFrame: columns id, name, chromosome (the numbers the run uses),
    chromosome_name (the input's names, for the formats that name them:
    "chr1"), start, end (the bins' ends, for the formats that have them),
    then one float32 column per sample with
    NaN where a value is missing (segment_frame takes it as it is). path may
    be a list of files, joined into one table as levelmap-cli joins them. Odd
    input is reported as LevelmapWarning; a file that does not load raises
    LevelmapError ("Data not loaded" and the reason). min_depth: the least
    read depth of a bin whose format gives one (levelmap-cli --min-depth);
    None for its rule of thin bins.
    """
    out = _core.load(_paths(path), _jobs(jobs), _min_depth(min_depth))
    _say(out, 2)
    fixed = {"id": out["id"], "name": out["name"], "chromosome": out["chromosome"]}
    if "chromosome_name" in out:
        fixed["chromosome_name"] = out["chromosome_name"]
    fixed["start"] = out["start"]
    if out["has_ends"]:
        fixed["end"] = out["end"]
    samples = pd.DataFrame(out["values"], columns=pd.Index(out["samples"], dtype=object))
    return pd.concat([pd.DataFrame(fixed), samples], axis=1)


def run(path, threshold=None, min_diff=None, penetrance=True, seg=False, summary=False,
        output_dir=None, levels=False, jobs=0, reference_scan=False, max_intervals=None,
        outliers="auto", outlier_neighbours=None, outlier_limit=None, outlier_pull=None,
        min_depth=None):
    """Runs levelmap-cli's analysis on an input file (or a list of files,
    joined into one table): loads it, segments every sample and writes
    STEM.intrvl.txt and STEM.step.txt (with seg=True also STEM.seg, with
    summary=True STEM.summary.txt) beside the first file or into output_dir,
    each file complete or not at all. Returns the Result (its files lists
    what was written). Warnings and errors as levelmap-cli prints them, as
    LevelmapWarning and LevelmapError. outliers and the outlier_* numbers as
    for segment(), min_depth as for load().
    """
    if output_dir is not None and os.fspath(output_dir) in ("", b""):
        raise ValueError("output_dir is empty; None writes beside the input")
    out = _core.run(_paths(path), threshold, min_diff, bool(penetrance), bool(seg),
                    bool(summary), b"" if output_dir is None else os.fsencode(output_dir),
                    bool(levels), _jobs(jobs), _max_intervals(max_intervals),
                    bool(reference_scan),
                    _outliers(outliers, outlier_neighbours, outlier_limit, outlier_pull),
                    _min_depth(min_depth))
    _say(out, 2)
    return _result(out, out["samples"], [os.fsdecode(f) for f in out["files"]])
