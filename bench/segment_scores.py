#!/usr/bin/env python3
"""Scores a segmentation of one sample's bins.

Usage: segment_scores.py BINS SEGMENTS [TRUTH]

BINS is the cnvkit .cnr file that was segmented (chromosome, start counted
from 0, log2). SEGMENTS is either a SEG file (ID chrom loc.start loc.end
num.mark seg.mean, starts counted from 1) or a cnvkit .cns file (chromosome
start end ... probes, starts counted from 0). TRUTH (optional) lists the true
breakpoints: "chromosome<TAB>position", the 1-based start of the first
measured bin of each new level.

Prints one line: the segments, the share of segments of a single measured
bin and, with TRUTH, the breakpoint recall and precision. A breakpoint is the
start of every segment but the first of its chromosome; a found one matches a
true one when they lie within 3 measured bins of each other (bins without
coverage, log2 at or below -15, are not counted), each true breakpoint
matched at most once.
"""
import bisect
import sys

TOLERANCE = 3


def chrom_key(name):
    return name[3:] if name.lower().startswith("chr") else name


def read_bins(path):
    """1-based starts of the measured bins, by chromosome."""
    starts = {}
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        c, s, v = header.index("chromosome"), header.index("start"), header.index("log2")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            try:
                value = float(fields[v])
            except ValueError:
                continue
            if value <= -15.0:
                continue
            starts.setdefault(chrom_key(fields[c]), []).append(int(fields[s]) + 1)
    for v in starts.values():
        v.sort()
    return starts


def read_segments(path):
    """(chromosome, 1-based start, measured bins) of every segment."""
    segments = []
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        if "num.mark" in header:
            c, s, n, shift = header.index("chrom"), header.index("loc.start"), header.index("num.mark"), 0
        else:
            c, s, n, shift = header.index("chromosome"), header.index("start"), header.index("probes"), 1
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) <= max(c, s, n):
                continue
            segments.append((chrom_key(fields[c]), int(fields[s]) + shift, int(float(fields[n]))))
    return segments


def index_of(starts, position):
    """The index of the first measured bin at or after position."""
    return bisect.bisect_left(starts, position)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    bins = read_bins(sys.argv[1])
    segments = read_segments(sys.argv[2])
    rows = len(segments)
    single = sum(1 for _, _, n in segments if n == 1)
    found = {}
    previous = None
    for chrom, start, _ in segments:
        if chrom == previous and chrom in bins:
            found.setdefault(chrom, []).append(index_of(bins[chrom], start))
        previous = chrom
    text = "segments %d, single-bin %d (%.1f %%)" % (rows, single, 100.0 * single / max(rows, 1))
    if len(sys.argv) > 3:
        truth = {}
        with open(sys.argv[3]) as f:
            f.readline()
            for line in f:
                chrom, position = line.split()
                chrom = chrom_key(chrom)
                truth.setdefault(chrom, []).append(index_of(bins[chrom], int(position)))
        matched = 0
        found_total = sum(len(v) for v in found.values())
        true_total = sum(len(v) for v in truth.values())
        for chrom, points in found.items():
            free = sorted(truth.get(chrom, []))
            for p in sorted(points):
                best = None
                for i, t in enumerate(free):
                    if abs(t - p) <= TOLERANCE and (best is None or abs(t - p) < abs(free[best] - p)):
                        best = i
                if best is not None:
                    matched += 1
                    del free[best]
        recall = matched / true_total if true_total else 1.0
        precision = matched / found_total if found_total else 1.0
        text += ", breakpoints %d found, %d true, recall %.3f, precision %.3f" % (
            found_total, true_total, recall, precision)
    print(text)


if __name__ == "__main__":
    main()
