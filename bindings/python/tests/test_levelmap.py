"""The Python module against levelmap-cli: the same levels, segments, noise,
warnings and errors, on the example table and on random tables with missing
values; and the errors of arguments of a wrong shape or type."""

import _thread
import os
import re
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import levelmap

CLI = os.environ["LEVELMAP_CLI"]
SOURCE = os.environ["LEVELMAP_SOURCE_DIR"]
CORIELL = os.path.join(SOURCE, "examples", "coriell.txt")


def cli(args, check=True):
    """Runs levelmap-cli; returns (exit status, stderr)."""
    p = subprocess.run([CLI, "--quiet"] + args, capture_output=True, text=True)
    if check:
        assert p.returncode == 0, p.stderr
    return p.returncode, p.stderr


def cli_files(table, tmp_path, extra=()):
    """levelmap-cli's step and SEG files of table, as DataFrames of text."""
    out = tmp_path / "cli"
    out.mkdir()
    cli(["--seg", "--output-dir", str(out)] + list(extra) + [str(table)])
    stem = os.path.splitext(os.path.basename(table))[0]
    steps = pd.read_csv(out / (stem + ".step.txt"), sep="\t", dtype=str, keep_default_na=False)
    seg = pd.read_csv(out / (stem + ".seg"), sep="\t", dtype=str, keep_default_na=False)
    return steps, seg


def as_step_text(levels):
    # The step file's "%f".
    return [["%f" % v for v in row] for row in levels]


def assert_same_as_cli(result, steps, seg, samples, values=None):
    # Levels of every probe, as the step file prints them.
    assert as_step_text(result.levels) == steps[samples].values.tolist()
    # Segments as the SEG file gives them (num.mark: measured probes; the
    # file names chromosomes 23 and 24 X and Y, and has no mean, NA, for a
    # segment without a measured probe).
    s = result.segments
    assert list(s.columns) == ["sample", "chromosome", "chromosome_name", "start", "end",
                               "num_mark", "probes", "mean", "level"]
    mine = pd.DataFrame({"ID": s["sample"].astype(str), "chrom": s["chromosome_name"],
                         "loc.start": s["start"].astype(str), "loc.end": s["end"].astype(str),
                         "num.mark": s["num_mark"].astype(str),
                         "seg.mean": ["NA" if n == 0 else "%f" % v
                                      for n, v in zip(s["num_mark"], s["mean"])]})
    pd.testing.assert_frame_equal(mine, seg)
    # The mean: of the segment's measured values, as float32 values summed
    # in order; the level: the step function's, constant over the segment.
    if values is not None:
        first = 0
        for row in s.itertuples(index=False):
            column = values[first:first + row.probes, samples.index(row.sample)]
            measured = column[~np.isnan(column)].astype(np.float32).astype(np.float64)
            assert len(measured) == row.num_mark
            if len(measured):
                assert row.mean == sum(measured.tolist()) / len(measured)
            else:
                assert np.isnan(row.mean)
            first = (first + row.probes) % len(values)


def test_example_table_as_file_frame_and_arrays(tmp_path):
    steps, seg = cli_files(CORIELL, tmp_path)
    samples = ["Coriell.05296", "Coriell.13330"]
    # The file as pandas reads it, as levelmap reads it, and as arrays.
    read = pd.read_csv(CORIELL, sep="\t")
    read = read.rename(columns={"Chr": "chrom", "Pos": "pos"})
    with pytest.warns(levelmap.LevelmapWarning, match="positions go down"):
        loaded = levelmap.load(CORIELL)
    assert loaded[samples].dtypes.tolist() == [np.float32, np.float32]
    np.testing.assert_array_equal(loaded[samples].to_numpy(),
                                  read[samples].to_numpy().astype(np.float32))
    with pytest.warns(levelmap.LevelmapWarning, match="in row 456"):
        from_read = levelmap.segment_frame(read.drop(columns=["pID", "Name"]), levels=True)
    with pytest.warns(levelmap.LevelmapWarning):
        from_loaded = levelmap.segment_frame(loaded, levels=True, jobs=1)
    with pytest.warns(levelmap.LevelmapWarning):
        from_arrays = levelmap.segment(read[samples].to_numpy(), read["chrom"], read["pos"],
                                       levels=True, samples=samples)
    for r in (from_read, from_loaded, from_arrays):
        assert r.samples == samples
        assert r.levels.shape == (len(read), 2) and r.levels.dtype == np.float32
        assert_same_as_cli(r, steps, seg, samples)
        np.testing.assert_array_equal(r.noise, from_read.noise)
    assert from_read.noise.dtype == np.float32
    # Gains and losses were found.
    assert (from_read.segments["level"] > 0).any() and (from_read.segments["level"] < 0).any()


def random_table(rng, probes, samples):
    """A table of steps and noise on a few chromosomes, about 10% missing;
    float32 values written so that the file reads back to the same floats."""
    chrom = np.sort(rng.integers(1, 6, probes)).astype(np.int64)
    pos = np.arange(probes, dtype=np.int64) * 1000
    level = np.zeros((probes, samples))
    for _ in range(12):
        a, b = sorted(rng.integers(0, probes, 2))
        level[a:b, rng.integers(0, samples)] += rng.choice([-1.0, -0.4, 0.3, 0.8])
    values = (level + rng.normal(0.0, 0.2, (probes, samples))).astype(np.float32)
    values[rng.random((probes, samples)) < 0.1] = np.nan
    values[: probes // 50, 0] = np.nan  # a stretch of missing values
    return chrom, pos, values


def write_table(path, chrom, pos, values):
    with open(path, "w") as f:
        f.write("pID\tName\tChr\tPos" + "".join("\tS%d" % (s + 1) for s in range(values.shape[1]))
                + "\n")
        for i in range(len(chrom)):
            fields = ["NA" if np.isnan(v) else np.format_float_positional(v, unique=True)
                      for v in values[i]]
            f.write("p%d\tp%d\t%d\t%d\t%s\n" % (i, i, chrom[i], pos[i], "\t".join(fields)))


@pytest.mark.parametrize("seed,threshold,min_diff", [(1, None, None), (2, 3.3, 0.25),
                                                     (3, "4.5", "0.05"), (4, 0, 0.1)])
def test_random_tables_with_missing_values(tmp_path, seed, threshold, min_diff):
    rng = np.random.default_rng(seed)
    chrom, pos, values = random_table(rng, 3000, 3)
    table = tmp_path / "random.txt"
    write_table(table, chrom, pos, values)
    extra = []
    if threshold is not None:
        extra += ["--threshold", str(threshold), "--min-diff", str(min_diff)]
    steps, seg = cli_files(table, tmp_path, extra)
    samples = ["S1", "S2", "S3"]
    results = [levelmap.segment(v, chrom, pos, threshold=threshold, min_diff=min_diff,
                                levels=True, jobs=jobs, samples=samples)
               for v, jobs in ((values, 0), (values.astype(np.float64), 1),
                               (np.asfortranarray(values), 2))]
    for r in results:
        assert_same_as_cli(r, steps, seg, samples, values)
    # The file, read and run by the module.
    ran = levelmap.run(table, threshold=threshold, min_diff=min_diff, output_dir=tmp_path,
                       levels=True)
    assert_same_as_cli(ran, steps, seg, samples)
    assert ran.files == [str(tmp_path / "random.intrvl.txt"), str(tmp_path / "random.step.txt")]
    with open(ran.files[1]) as a, open(tmp_path / "cli" / "random.step.txt") as b:
        assert a.read() == b.read()


def walk_summary(levels, chrom, pos):
    """The gained and lost segments, probes and positions of every sample,
    walked over its levels: a segment is a maximal stretch of one level on
    one chromosome, spanning its first to its last position."""
    bounds = np.flatnonzero(np.diff(chrom)) + 1
    runs = list(zip(np.r_[0, bounds], np.r_[bounds, len(chrom)]))
    covered = sum(int(pos[b - 1] - pos[a] + 1) for a, b in runs)
    rows = []
    for s in range(levels.shape[1]):
        count = {1: [0, 0, 0], -1: [0, 0, 0]}
        for a, b in runs:
            first = a
            while first < b:
                last = first
                while last + 1 < b and levels[last + 1, s] == levels[first, s]:
                    last += 1
                sign = int(np.sign(levels[first, s]))
                if sign != 0:
                    count[sign][0] += 1
                    count[sign][1] += last - first + 1
                    count[sign][2] += int(pos[last] - pos[first] + 1)
                first = last + 1
        rows.append({"gain_segments": count[1][0], "loss_segments": count[-1][0],
                     "gain_probe_fraction": count[1][1] / len(chrom),
                     "loss_probe_fraction": count[-1][1] / len(chrom),
                     "gain_position_fraction": count[1][2] / covered,
                     "loss_position_fraction": count[-1][2] / covered})
    return pd.DataFrame(rows)


@pytest.mark.filterwarnings("ignore:.*were kept:levelmap.LevelmapWarning")
@pytest.mark.filterwarnings("ignore:.*segments; each was cut:levelmap.LevelmapWarning")
@pytest.mark.parametrize("seed,max_intervals", [(5, None), (6, 3), (7, None)])
def test_summary_equals_the_walk_over_the_levels(seed, max_intervals):
    # Values rounded to eighths, so that segments' levels repeat; missing
    # values between them; some runs cut short.
    rng = np.random.default_rng(seed)
    chrom, pos, values = random_table(rng, 600, 3)
    values = np.round(values * 8) / 8
    r = levelmap.segment(values, chrom, pos, threshold=2, min_diff=0, levels=True,
                         max_intervals=max_intervals, samples=["S1", "S2", "S3"])
    want = walk_summary(r.levels, chrom, pos)
    for column in want.columns:
        assert r.summary[column].tolist() == want[column].tolist(), column


@pytest.mark.filterwarnings("ignore:.*were kept:levelmap.LevelmapWarning")
@pytest.mark.filterwarnings("ignore:.*segments; each was cut:levelmap.LevelmapWarning")
def test_max_intervals_as_in_the_cli(tmp_path):
    # A spiky run of 4,500 probes (a spike every third) has 1,500 intervals
    # and 3,000 step segments: a cap of 1,000 cuts it short, with
    # levelmap-cli's warning naming the option, a cap of 4,000 keeps it whole;
    # both are levelmap-cli's to the bit.
    n = 4500
    values = np.where(np.arange(n) % 3 == 1, 5.0, 0.0).astype(np.float32).reshape(n, 1)
    chrom, pos = np.ones(n, dtype=np.int32), np.arange(1, n + 1, dtype=np.int32)
    table = tmp_path / "spikes.txt"
    write_table(table, chrom, pos, values)
    for cap in (1000, 4000):
        (tmp_path / str(cap)).mkdir()
        steps, seg = cli_files(table, tmp_path / str(cap), ["--threshold", "0.5",
                                                             "--max-intervals", str(cap)])
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            r = levelmap.segment(values, chrom, pos, threshold=0.5, levels=True,
                                 samples=["S1"], max_intervals=cap)
        assert_same_as_cli(r, steps, seg, ["S1"])
        cut = [str(w.message) for w in said if "--max-intervals sets the limit" in str(w.message)]
        assert bool(cut) == (cap == 1000), cut


def test_warnings_and_errors_carry_the_cli_texts(tmp_path):
    # A sample whose noise is 0, and a value with a decimal comma.
    table = tmp_path / "odd.txt"
    table.write_text("pID\tName\tChr\tPos\tFlat\tWavy\n"
                     + "".join("p%d\tp\t1\t%d\t0\t%s\n" % (i, i, "0,5" if i == 3 else i % 3)
                               for i in range(8)))
    _, err = cli(["--output-dir", str(tmp_path), str(table)])
    expected = [line[len("Warning: "):] for line in err.splitlines()]
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        levelmap.run(table, output_dir=tmp_path)
    assert [str(w.message) for w in said] == expected
    assert all(w.category is levelmap.LevelmapWarning for w in said)
    assert said[0].filename == __file__
    assert any("noise estimate is 0" in e for e in expected)

    # Failures: the load and the outputs, worded as levelmap-cli words them.
    missing = tmp_path / "none.txt"
    nowhere = tmp_path / "no" / "folder"
    for call, args in ((lambda: levelmap.load(missing), [str(missing)]),
                       (lambda: levelmap.run(missing), [str(missing)]),
                       (lambda: levelmap.run(tmp_path), [str(tmp_path)])):
        status, err = cli(args, check=False)
        assert status == 1
        message = err[err.index("Error: ") + len("Error: "):].rstrip("\n")
        with pytest.raises(levelmap.LevelmapError) as e, warnings.catch_warnings():
            warnings.simplefilter("ignore")
            call()
        assert str(e.value) == message
    # levelmap-cli makes a missing output folder; the module writes into
    # folders that exist and says which file it could not open.
    with pytest.raises(levelmap.LevelmapError) as e, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        levelmap.run(table, output_dir=nowhere)
    assert str(e.value).startswith("Could not open output file\n" + str(nowhere))

    # Parameters refused as the options are.
    for kwargs, option in (({"threshold": 200}, ["--threshold", "200"]),
                           ({"threshold": "abc"}, ["--threshold", "abc"]),
                           ({"min_diff": float("nan")}, ["--min-diff", "nan"])):
        _, err = cli(option + [str(table)], check=False)
        name = "min_diff" if "min_diff" in kwargs else "threshold"
        with pytest.raises(ValueError) as e:
            levelmap.segment(np.zeros((2, 1)), [1, 1], [1, 2], **kwargs)
        # "levelmap-cli: --threshold: 200 is outside 0 to 100"
        line = err.splitlines()[0]
        assert str(e.value) == name + line[line.index(option[0]) + len(option[0]):]


def test_defaults_are_the_cli_defaults_to_the_bit():
    # Values on the edge of the default threshold: None, the default typed
    # as text, and as a number give the same segments as each other.
    rng = np.random.default_rng(7)
    _, _, values = random_table(rng, 2000, 2)
    chrom, pos = np.ones(2000, dtype=int), np.arange(2000)
    runs = [levelmap.segment(values, chrom, pos, threshold=t, min_diff=m, levels=True)
            for t, m in ((None, None), ("8", "0.1"), (8, 0.1), (np.float32(8), 0.1))]
    for r in runs[1:]:
        np.testing.assert_array_equal(r.levels, runs[0].levels)
        pd.testing.assert_frame_equal(r.segments, runs[0].segments)


# Tables this small have a noise estimate of 0, which levelmap reports.
@pytest.mark.filterwarnings("ignore:.*the noise estimate is 0:levelmap.LevelmapWarning")
@pytest.mark.filterwarnings("ignore:.* samples have a noise estimate of 0:levelmap.LevelmapWarning")
def test_edge_tables():
    # No probes; one sample of one probe; chromosome names as texts.
    empty = levelmap.segment(np.zeros((0, 2)), np.zeros(0, int), np.zeros(0, int), levels=True)
    assert len(empty.segments) == 0 and empty.levels.shape == (0, 2)
    assert list(empty.segments.columns)[0] == "sample"
    one = levelmap.segment(np.array([[2.0]]), [7], [100])
    assert one.segments[["sample", "chromosome", "start", "end", "probes"]].values.tolist() == [
        [0, 7, 100, 100, 1]]
    named = levelmap.segment_frame(pd.DataFrame({"chrom": ["chr1", "1", "X", "chrY"],
                                                 "start": [1, 2, 3, 4], "end": [1, 2, 3, 4],
                                                 "s": [0.1, np.nan, 0.2, 0.3]}))
    assert named.segments["chromosome"].unique().tolist() == [1, 23, 24]
    assert named.segments["chromosome_name"].unique().tolist() == ["chr1", "X", "chrY"]
    assert named.samples == ["s"]


BAD = [
    # (arguments of segment, exception, part of the message)
    ((np.zeros(5), [1] * 5, range(5)), ValueError, "2-D"),
    ((np.zeros((5, 1, 1)), [1] * 5, range(5)), ValueError, "2-D"),
    ((np.zeros((5, 1), dtype=int), [1] * 5, range(5)), TypeError, "float32 or float64"),
    ((np.zeros((5, 1), dtype=np.float16), [1] * 5, range(5)), TypeError, "float32 or float64"),
    ((np.array([["a"]] * 5), [1] * 5, range(5)), TypeError, "float32 or float64"),
    ((np.zeros((5, 1)), [1] * 4, range(5)), ValueError, "chrom must be 1-D"),
    ((np.zeros((5, 1)), [1.0] * 5, range(5)), TypeError, "chrom must hold integers"),
    ((np.zeros((5, 1)), ["1", "2", None, "4", "5"], range(5)), ValueError,
     "chrom holds a missing value (row 3)"),
    ((np.zeros((5, 1)), [1] * 5, [0, 1, 2, 3, 2**31]), ValueError, "32-bit"),
    ((np.zeros((5, 1)), [1] * 5, np.zeros((5, 1), int)), ValueError, "pos must be 1-D"),
]


@pytest.mark.parametrize("args,error,text", BAD)
def test_bad_shapes_and_types(args, error, text):
    with pytest.raises(error, match=None) as e:
        levelmap.segment(*args)
    assert text in str(e.value)


@pytest.mark.parametrize("kwargs,error,text", [
    ({"threshold": True}, TypeError, "threshold must be a number"),
    ({"min_diff": [0.1]}, TypeError, "min_diff must be a number"),
    ({"jobs": -1}, ValueError, "jobs must be 0"),
    ({"jobs": 1.5}, TypeError, "jobs must be an int"),
    ({"samples": ["a", "b"]}, ValueError, "samples names 2 samples"),
    ({"max_intervals": 0}, ValueError, "max_intervals must be a whole number from 1"),
    ({"max_intervals": 2.0}, TypeError, "max_intervals must be an int"),
])
def test_bad_arguments(kwargs, error, text):
    with pytest.raises(error) as e:
        levelmap.segment(np.zeros((3, 1)), [1, 1, 1], [1, 2, 3], **kwargs)
    assert text in str(e.value)


def test_bad_frames():
    ok = pd.DataFrame({"chromosome": [1, 1], "start": [1, 2], "s": [0.0, 1.0]})
    for frame, error, text in (
            (ok.to_numpy(), TypeError, "takes a pandas DataFrame"),
            (ok.drop(columns="chromosome"), ValueError, "no chromosome column"),
            (ok.drop(columns="start"), ValueError, "no position column"),
            (ok.assign(s=[0, 1]), TypeError, "sample column 's' must be of a float type")):
        with pytest.raises(error) as e:
            levelmap.segment_frame(frame)
        assert text in str(e.value)
    with pytest.raises(ValueError, match="no such sample column: t"):
        levelmap.segment_frame(ok, samples=["t"])


def test_version_is_the_cli_version():
    assert cli(["--version"])[0] == 0
    out = subprocess.run([CLI, "--version"], capture_output=True, text=True).stdout
    assert out.split()[-1] == levelmap.__version__
    assert re.fullmatch(r"\d+\.\d+(\.\d+)?", levelmap.__version__)


# Chromosome texts as the loader reads the chromosome column of a file:
# (texts of five rows, the chromosomes read, the warnings' texts with the
# row where the file has a line, or None for none).
CHROMOSOME_TEXTS = [
    (["1", "chr1", "X", "chrY", " 7 "], [1, 1, 23, 24, 7], []),
    (["chr1", "chr1", "chr1_random", "chr1_random", "chr2"], [1, 1, 1, 1, 2],
     ['2 chromosome texts have text after their number and were merged into that chromosome, '
      'the first "chr1_random" in row 3']),
    (["7", "7q", "7p", "8", "8"], [7, 7, 7, 8, 8],
     ['2 chromosome texts have text after their number and were merged into that chromosome, '
      'the first "7q" in row 2']),
    (["1.0", "1", "1", "2", "2"], [1, 1, 1, 2, 2],
     ['1 chromosome text has text after its number and was merged into that chromosome, '
      'the first "1.0" in row 1']),
    (["1", "1", "Un", "chrM", "2"], [1, 1, 0, 0, 2],
     ['2 chromosome texts are not numbers and were read as chromosome 0, the first "Un" in '
      'row 3']),
    (["1", "1", "1", "1", "99999999999"], [1, 1, 1, 1, 2147483647],
     ['1 chromosome number lies outside -2147483648 to 2147483647 and was read as the nearer '
      'end, the first "99999999999" in row 5']),
]


@pytest.mark.filterwarnings("ignore:.*noise estimate:levelmap.LevelmapWarning")
@pytest.mark.filterwarnings("ignore:.*positions go down:levelmap.LevelmapWarning")
@pytest.mark.parametrize("texts,numbers,said", CHROMOSOME_TEXTS)
def test_chromosome_texts_as_the_loader_reads_them(tmp_path, texts, numbers, said):
    values = np.array([[0.1], [0.2], [-0.1], [0.3], [0.0]])
    pos = [10, 20, 30, 40, 50]
    table = tmp_path / "t.txt"
    table.write_text("pID\tName\tChr\tPos\tS\n" + "".join(
        "p%d\tp\t%s\t%d\t%s\n" % (i, t, p, v[0]) for i, (t, p, v) in
        enumerate(zip(texts, pos, values))))
    with warnings.catch_warnings(record=True) as loaded_said:
        warnings.simplefilter("always")
        loaded = levelmap.load(table)
    assert loaded["chromosome"].tolist() == numbers
    # The file's warnings, with its lines (the header is line 1) as rows.
    as_rows = [re.sub(r"on line (\d+)", lambda m: "in row %d" % (int(m.group(1)) - 1),
                      str(w.message)) for w in loaded_said]
    assert [t for t in as_rows if "chromosome" in t] == said
    for chrom in (texts, np.array(texts, dtype=object), [t.encode() for t in texts],
                  pd.Series(texts, dtype="category")):
        with warnings.catch_warnings(record=True) as got:
            warnings.simplefilter("always")
            r = levelmap.segment(values, chrom, pos, samples=["S"], levels=True)
        assert [str(w.message) for w in got if "chromosome" in str(w.message)] == said
        assert all(w.category is levelmap.LevelmapWarning for w in got)
        # The chromosome runs are those of the numbers read.
        runs = [c for i, c in enumerate(numbers) if i == 0 or numbers[i - 1] != c]
        found = r.segments["chromosome"].tolist()
        assert [c for i, c in enumerate(found) if i == 0 or found[i - 1] != c] == runs


@pytest.mark.filterwarnings("ignore:.*noise estimate:levelmap.LevelmapWarning")
def test_frictions_give_clear_errors_or_work():
    ok = pd.DataFrame({"chrom": [1, 1, 2], "pos": [1, 2, 3], "s": [0.1, 0.5, 0.2]})
    bad = [
        # (frame, exception, part of the message)
        (pd.concat([ok, ok[["s"]]], axis=1), ValueError, "2 columns named 's'"),
        (pd.concat([ok, ok[["chrom"]]], axis=1), ValueError, "2 columns named 'chrom'"),
        (ok.assign(chromosome=[3, 3, 3]), ValueError,
         "both a 'chromosome' and a 'chrom' column"),
        (ok.assign(start=[5, 6, 7]), ValueError, "both a 'start' and a 'pos' column"),
        (ok.rename(columns={"s": "a\ud800b"}), ValueError, "lone surrogate U+D800 at index 1"),
        (ok.assign(chrom=["1", "x\udfff", "2"]), ValueError, "lone surrogate U+DFFF"),
    ]
    for frame, error, text in bad:
        with pytest.raises(error) as e:
            levelmap.segment_frame(frame)
        assert text in str(e.value), str(e.value)
    with pytest.raises(ValueError, match="value= or samples="):
        levelmap.segment_frame(ok, value="s", samples=["s"])

    # Arrays in any layout give the same result as a plain one: unaligned
    # float32, big-endian, a strided view.
    rng = np.random.default_rng(3)
    plain = rng.normal(0, 0.3, (400, 2)).astype(np.float32)
    plain[100:150, 0] += 1.5
    chrom, pos = np.repeat([1, 2], 200), np.arange(400)
    buf = bytearray(plain.nbytes + 1)
    unaligned = np.frombuffer(buf, dtype=np.float32, offset=1, count=plain.size).reshape(400, 2)
    unaligned[:] = plain
    assert not unaligned.flags.aligned
    wide = np.zeros((400, 4), dtype=np.float32)
    wide[:, ::2] = plain
    want = levelmap.segment(plain, chrom, pos, levels=True)
    for v in (unaligned, plain.astype(">f4"), wide[:, ::2], plain.astype(np.float64)):
        got = levelmap.segment(v, chrom, pos, levels=True)
        pd.testing.assert_frame_equal(got.segments, want.segments)
        np.testing.assert_array_equal(got.levels, want.levels)

    # A name read from a file as os.fsdecode reads it (bytes that are no
    # UTF-8 as surrogates) goes in and comes back as it was.
    named = levelmap.segment(plain, chrom, pos, samples=["caf\udce9", "b"])
    assert named.samples == ["caf\udce9", "b"]
    assert set(named.segments["sample"]) == {"caf\udce9", "b"}


def _bins(path, rows, log2):
    """A cnvkit bin table (.cnr): 0-based starts, bins of 1000 bases."""
    with open(path, "w") as f:
        f.write("chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n")
        for (chrom, start), value in zip(rows, log2):
            f.write("%s\t%d\t%d\tG%d\t%.3f\t%.4f\t%.3f\n"
                    % (chrom, start, start + 1000, start // 1000, 100 + 50 * value, value,
                       0.5 + (start % 7000) / 14000))


def _bin_files(tmp_path):
    rng = np.random.default_rng(11)
    rows = [("chr%d" % c, i * 1000) for c in (1, 2) for i in range(300)]
    paths = []
    for name, shift in (("a", 1.2), ("b", -1.0)):
        log2 = rng.normal(0, 0.15, len(rows))
        log2[80:160] += shift
        path = tmp_path / (name + ".cnr")
        _bins(path, rows, log2)
        paths.append(path)
    return paths


def test_bin_frames_keep_their_ends_and_never_segment_depth_or_weight(tmp_path):
    a, b = _bin_files(tmp_path)
    steps, seg = cli_files(a, tmp_path)
    loaded = levelmap.load(a)
    assert list(loaded.columns) == ["id", "name", "chromosome", "chromosome_name", "start", "end",
                                    "a"]
    assert loaded["chromosome_name"].unique().tolist() == ["chr1", "chr2"]
    assert (loaded["end"] - loaded["start"] == 999).all()  # 1-based, ends included
    from_loaded = levelmap.segment_frame(loaded, levels=True)
    ran = levelmap.run(a, output_dir=tmp_path, levels=True)
    read = pd.read_csv(a, sep="\t")
    from_pandas = levelmap.segment_frame(read, levels=True)
    from_value = levelmap.segment_frame(read, value="log2", levels=True)
    assert from_pandas.samples == ["log2"] and from_value.samples == ["log2"]
    for r in (from_loaded, ran):
        assert_same_as_cli(r, steps, seg, ["a"])
    # pandas' frame: 0-based starts, so every start is one less; the same
    # segments and ends otherwise.
    for r in (from_pandas, from_value):
        np.testing.assert_array_equal(r.levels, ran.levels)
        np.testing.assert_array_equal(r.segments["end"], ran.segments["end"])
        np.testing.assert_array_equal(r.segments["start"], ran.segments["start"] - 1)
    assert "depth" not in from_pandas.segments["sample"].tolist()


def test_several_files_as_the_cli_joins_them(tmp_path):
    a, b = _bin_files(tmp_path)
    out = tmp_path / "cli"
    out.mkdir()
    cli(["--seg", "--output-dir", str(out), str(a), str(b)])
    loaded = levelmap.load([a, b])
    assert list(loaded.columns)[-2:] == ["a", "b"]
    ran = levelmap.run((a, b), output_dir=tmp_path, seg=True)
    assert ran.samples == ["a", "b"]
    assert [os.path.basename(f) for f in ran.files] == ["a.intrvl.txt", "a.step.txt", "a.seg"]
    for name in ("a.step.txt", "a.seg", "a.intrvl.txt"):
        assert (tmp_path / name).read_bytes() == (out / name).read_bytes()
    with pytest.raises(ValueError, match="no input file"):
        levelmap.load([])


def test_summary_seg_and_cns_of_a_result(tmp_path):
    a, b = _bin_files(tmp_path)
    out = tmp_path / "cli"
    out.mkdir()
    cli(["--seg", "--summary", "--output-dir", str(out), str(a), str(b)])
    ran = levelmap.run([a, b], output_dir=tmp_path)
    # The summary, as the summary file gives it.
    written = pd.read_csv(out / "a.summary.txt", sep="\t", dtype=str)
    assert ran.summary["sample"].tolist() == written["Name"].tolist()
    for mine, theirs in (("noise", "Noise"), ("score_threshold", "ScoreThreshold"),
                         ("gain_probe_fraction", "GainProbeFraction"),
                         ("loss_position_fraction", "LossPositionFraction")):
        assert ["%f" % v for v in ran.summary[mine]] == written[theirs].tolist()
    assert ran.summary["gain_segments"].tolist() == written["GainSegments"].astype(int).tolist()
    assert ran.summary.loc[0, "gain_segments"] >= 1 and ran.summary.loc[1, "loss_segments"] >= 1
    # SEG: the files levelmap-cli writes, with the mean, or the level.
    ran.to_seg(tmp_path / "mine.seg")
    assert (tmp_path / "mine.seg").read_bytes() == (out / "a.seg").read_bytes()
    (out / "level").mkdir()
    cli(["--seg-level", "--output-dir", str(out / "level"), str(a), str(b)])
    ran.to_seg(tmp_path / "level.seg", level=True)
    assert (tmp_path / "level.seg").read_bytes() == (out / "level" / "a.seg").read_bytes()
    # .cns: one sample, 0-based starts, log2 the mean.
    with pytest.raises(ValueError, match="one sample"):
        ran.to_cns(tmp_path / "both.cns")
    one = levelmap.run(a, output_dir=tmp_path)
    one.to_cns(tmp_path / "a.cns")
    cns = pd.read_csv(tmp_path / "a.cns", sep="\t")
    assert list(cns.columns) == ["chromosome", "start", "end", "gene", "log2", "depth", "probes",
                                 "weight", "cn"]
    s = one.segments
    np.testing.assert_array_equal(cns["start"], s["start"] - 1)
    np.testing.assert_array_equal(cns["end"], s["end"])
    np.testing.assert_allclose(cns["log2"], s["mean"], atol=1e-6)
    # The core's writer: levelmap-cli --cns writes the same bytes, and a
    # sample of several is named.
    cli(["--cns", "--output-dir", str(out), str(a)])
    assert (tmp_path / "a.cns").read_bytes() == (out / "a.cns").read_bytes()
    ran.to_cns(tmp_path / "b.cns", sample="b")
    (out / "two").mkdir()
    cli(["--cns", "--output-dir", str(out / "two"), str(a), str(b)])
    assert (tmp_path / "b.cns").read_bytes() == (out / "two" / "a.b.cns").read_bytes()
    with pytest.raises(KeyError, match="no sample"):
        ran.to_cns(tmp_path / "c.cns", sample="c")
    assert not list(tmp_path.glob(".*"))  # no scratch file left
    # In a notebook: the segments table, the samples named.
    page = ran._repr_html_()
    assert "<table" in page and "2 samples" in page and "a 0." in page


def test_plot_imports_matplotlib_only_when_called(tmp_path):
    a, _ = _bin_files(tmp_path)
    script = """
import sys, levelmap
assert "matplotlib" not in sys.modules
r = levelmap.segment_frame(levelmap.load(sys.argv[1]))
assert "matplotlib" not in sys.modules
ax = r.plot("a")
assert "matplotlib" in sys.modules
ax.figure.savefig(sys.argv[2])
ax = r.plot(0, chromosome="chr2")
assert [t.get_text() for t in ax.get_xticklabels()] == ["chr2"]
"""
    picture = tmp_path / "a.png"
    env = dict(os.environ, MPLBACKEND="Agg")
    p = subprocess.run([sys.executable, "-c", script, str(a), str(picture)], env=env,
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert picture.stat().st_size > 10000


def _long_table(probes=50000, samples=40):
    # 200 chromosome runs per sample, each a little work.
    rng = np.random.default_rng(5)
    values = rng.normal(0, 0.2, (probes, samples)).astype(np.float32)
    chrom = np.repeat(np.arange(1, 201), probes // 200)
    return values, chrom, np.arange(probes)


def test_ctrl_c_stops_a_run():
    # As Ctrl-C does: the interpreter is told of SIGINT while the run goes
    # on without its lock; the run stops after the chromosome runs in
    # progress and KeyboardInterrupt is raised. The processor time the
    # interrupted run took (all threads), against a whole run's, shows that
    # it stopped early; the machine's load does not change that.
    values, chrom, pos = _long_table()
    began = time.process_time()
    levelmap.segment(values, chrom, pos, reference_scan=True, jobs=2)
    whole = time.process_time() - began
    timer = threading.Timer(0.05, _thread.interrupt_main)
    began = time.process_time()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        levelmap.segment(values, chrom, pos, reference_scan=True, jobs=2)
    stopped = time.process_time() - began
    timer.join()
    assert stopped < whole / 2, (stopped, whole)


def test_ctrl_c_stops_a_run_in_a_python_process(tmp_path):
    # A real SIGINT to a Python process in a run on a file: the run stops,
    # KeyboardInterrupt is raised and no output file is published.
    values, chrom, pos = _long_table(200000, 4)
    table = tmp_path / "long.txt"
    frame = pd.DataFrame({"pID": pos, "Name": pos, "Chr": chrom, "Pos": pos})
    frame[["S1", "S2", "S3", "S4"]] = values
    frame.to_csv(table, sep="\t", index=False, float_format="%.4f")
    script = """
import sys, levelmap
try:
    print("running", flush=True)
    levelmap.run(sys.argv[1], reference_scan=True, jobs=1)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
"""
    p = subprocess.Popen([sys.executable, "-c", script, str(table)], stdout=subprocess.PIPE,
                         text=True)
    assert p.stdout.readline().strip() == "running"
    p.send_signal(2)
    out, _ = p.communicate(timeout=120)
    assert out.strip() == "interrupted"
    assert sorted(os.listdir(tmp_path)) == ["long.txt"]


def test_outliers_parameter():
    # One spike on a flat, slightly noisy run: kept by default (arrays are
    # read as a Levelmap table is), smoothed away with outliers="smooth".
    values = np.array([[0.1 if i % 2 else -0.1] for i in range(60)], dtype=np.float32)
    values[30, 0] = 5.0
    chrom = np.ones(60, dtype=np.int32)
    pos = np.arange(1, 61, dtype=np.int32)
    kept = levelmap.segment(values, chrom, pos, levels=True)
    smoothed = levelmap.segment(values, chrom, pos, levels=True, outliers="smooth")
    assert kept.levels[30, 0] != 0.0
    assert smoothed.levels[30, 0] == 0.0
    with pytest.raises(ValueError, match="outliers"):
        levelmap.segment(values, chrom, pos, outliers="often")
    # The smoothing's numbers as levelmap-cli's --outlier-*: a limit above
    # the spike keeps it; they are checked by the same rules.
    high = levelmap.segment(values, chrom, pos, levels=True, outliers="smooth",
                            outlier_limit=100, outlier_pull=1)
    assert high.levels[30, 0] != 0.0
    near = levelmap.segment(values, chrom, pos, levels=True, outliers="smooth",
                            outlier_neighbours=3, outlier_limit=2.5, outlier_pull=0)
    assert near.levels[30, 0] == 0.0
    for kwargs, message in (({"outlier_neighbours": 2.5}, "outlier_neighbours: 2.5 is not"),
                            ({"outlier_neighbours": 0}, "outlier_neighbours: 0 is not"),
                            ({"outlier_limit": 4, "outlier_pull": 5}, "outlier_pull: 5 is outside"),
                            ({"outlier_limit": 0}, "outlier_limit: 0 is not a number above 0")):
        with pytest.raises(ValueError, match=message):
            levelmap.segment(values, chrom, pos, outliers="smooth", **kwargs)
    with pytest.raises(TypeError, match="outlier_pull must be a number"):
        levelmap.segment(values, chrom, pos, outlier_pull="2")


def test_min_depth_of_run_and_load(tmp_path):
    # Thin bins: the rule of their kind by default, a least depth as given,
    # as levelmap-cli reads them.
    path = tmp_path / "thin.cnr"
    with open(path, "w") as f:
        f.write("chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n")
        for i in range(40):
            depth = 1.0 if i == 10 else 0.2 if i == 20 else 100.0
            f.write("chr1\t%d\t%d\tG\t%.2f\t%g\t1\n" % (i * 100, i * 100 + 100,
                                                         0.01 * (i % 3), depth))
    thin = levelmap.load(path)
    assert thin["thin"].isna().tolist() == [i in (10, 20) for i in range(40)]
    assert levelmap.load(path, min_depth=0)["thin"].isna().sum() == 0
    assert levelmap.load(path, min_depth=0.5)["thin"].isna().tolist() == \
        [i == 20 for i in range(40)]
    ran = levelmap.run(path, output_dir=tmp_path, min_depth=0, outliers="keep")
    cli(["--output-dir", str(tmp_path / "cli"), "--min-depth", "0", "--outliers", "keep",
         str(path)])
    assert (tmp_path / "thin.step.txt").read_bytes() == \
        (tmp_path / "cli" / "thin.step.txt").read_bytes()
    assert len(ran.segments) >= 1
    for bad, error in ((-1, ValueError), ("1", TypeError)):
        with pytest.raises(error, match="min_depth"):
            levelmap.load(path, min_depth=bad)
