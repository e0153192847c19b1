// The noise estimate of a sample, and the table's chromosome runs.
#pragma once

#include <vector>

class CProbeTable;

// The noise estimate of sample (0-based): the interquartile range of the
// differences of neighbouring measured values on one chromosome (missing
// values are passed over), divided by 1.35 * sqrt(2); 0.0 when there is no
// such pair.
float EstimateNoise(const CProbeTable& table, int sample);

// A chromosome run: table indices first .. last (inclusive), and chromosome.
struct SChromosomeRun {
    int first;
    int last;
    int chromosome;
};

// The table's chromosome runs one by one, in table order: the first run is
// that of chromosome 1 (empty when the table begins with another), as the
// engine has always walked them. The end is told by the probes running out,
// not by a chromosome value, so -1 is a chromosome like any other.
class CChromosomeRunCursor {
public:
    explicit CChromosomeRunCursor(const CProbeTable& table) : m_table(table) {}
    // The table indices of the first and last probe of the next run and its
    // chromosome; false, leaving them untouched, when the table is exhausted.
    bool Next(int& first, int& last, int& chromosome);

private:
    const CProbeTable& m_table;
    int m_nNext = 0;
    int m_nChromosome = 1;
    bool m_bDone = false;
};

// Every run the cursor yields, in order, computed once.
std::vector<SChromosomeRun> ChromosomeRuns(const CProbeTable& table);

// Sorts count floats in place into ascending order (O(n log n) worst case).
void SortValues(float* values, int count);

// The noise estimate from the neighbour differences of one sample, by sorting
// all of them: (value at n/4 - value at 3n/4 of the ascending order) divided
// by 1.35 * sqrt(2); 0.0 for no difference. EstimateNoise gives
// the same number (a noise of 0 as +0.0) by selecting the two values instead;
// this form is the reference the tests hold it to.
float NoiseOfSortedDifferences(std::vector<float> diffs);

// The noise estimates of samples firstSample .. firstSample + count - 1 into
// noise[0 .. count - 1], each the number EstimateNoise gives for
// its sample. A few samples are estimated at a time, each walk over the table
// serving all of them.
void EstimateNoiseOfSamples(const CProbeTable& table, int firstSample, int count, float* noise);
