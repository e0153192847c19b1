// One segment of a run's step function, as the Calculate run makes it and
// the summary, the calls and the files for other tools read it.
#pragma once

// One segment of a run's step function: of one sample, on one chromosome run.
struct SRunSegment {
    int sample;   // 0-based sample
    int run;      // index of the chromosome run, in the order ChromosomeRuns gives
    int first;    // table index of the segment's first probe
    int last;     // table index of its last probe (inclusive)
    int measured; // probes of the segment with a measured value in the sample
    double level; // the level of the step function over the segment
    // The mean of the segment's measured values, as the run segmented them
    // (summed in table order in double precision); NaN without a measured
    // value.
    double mean;
};
