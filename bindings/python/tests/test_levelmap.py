"""The Python module against levelmap-cli: the same levels, segments, noise,
warnings and errors, on the example table and on random tables with missing
values; and the errors of arguments of a wrong shape or type."""

import os
import subprocess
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
    # (--seg-level: seg.mean is the level, which the segments carry.)
    cli(["--seg-level", "--output-dir", str(out)] + list(extra) + [str(table)])
    stem = os.path.splitext(os.path.basename(table))[0]
    steps = pd.read_csv(out / (stem + ".step.txt"), sep="\t", dtype=str, keep_default_na=False)
    seg = pd.read_csv(out / (stem + ".seg"), sep="\t", dtype=str, keep_default_na=False)
    return steps, seg


def as_step_text(levels):
    # The step file's "%f".
    return [["%f" % v for v in row] for row in levels]


def assert_same_as_cli(result, steps, seg, samples):
    # Levels of every probe, as the step file prints them.
    assert as_step_text(result.levels) == steps[samples].values.tolist()
    # Segments as the SEG file gives them (num.mark: measured probes; the
    # file names chromosomes 23 and 24 X and Y, and has no mean, NA, for a
    # segment without a measured probe).
    s = result.segments
    assert list(s.columns) == ["sample", "chromosome", "start", "end", "num_mark", "probes",
                               "level"]
    mine = pd.DataFrame({"ID": s["sample"].astype(str),
                         "chrom": [{23: "X", 24: "Y"}.get(c, str(c)) for c in s["chromosome"]],
                         "loc.start": s["start"].astype(str), "loc.end": s["end"].astype(str),
                         "num.mark": s["num_mark"].astype(str),
                         "seg.mean": ["NA" if n == 0 else "%f" % v
                                      for n, v in zip(s["num_mark"], s["level"])]})
    pd.testing.assert_frame_equal(mine, seg)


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
        assert_same_as_cli(r, steps, seg, samples)
    # The file, read and run by the module.
    ran = levelmap.run(table, threshold=threshold, min_diff=min_diff, output_dir=tmp_path,
                       levels=True)
    assert_same_as_cli(ran, steps, seg, samples)
    assert ran.files == [str(tmp_path / "random.intrvl.txt"), str(tmp_path / "random.step.txt")]
    with open(ran.files[1]) as a, open(tmp_path / "cli" / "random.step.txt") as b:
        assert a.read() == b.read()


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
                       (lambda: levelmap.run(tmp_path), [str(tmp_path)]),
                       (lambda: levelmap.run(table, output_dir=nowhere),
                        ["--output-dir", str(nowhere), str(table)])):
        status, err = cli(args, check=False)
        assert status == 1
        message = err[err.index("Error: ") + len("Error: "):].rstrip("\n")
        with pytest.raises(levelmap.LevelmapError) as e, warnings.catch_warnings():
            warnings.simplefilter("ignore")
            call()
        assert str(e.value) == message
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
    ((np.zeros((5, 1)), ["1", "2", "Un", "4", "5"], range(5)), ValueError, "'Un' (row 3)"),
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
