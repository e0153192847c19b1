// Sorting helper of the noise estimate.
#pragma once

// Sorts count floats in place into ascending order (O(n log n) worst case).
void SortValues(float* values, int count);

#include <vector>

// The noise estimate from the neighbour differences of one sample, by sorting
// all of them: (value at n/4 - value at 3n/4 of the ascending order) divided
// by 1.35 * sqrt(2); 0.0 for no difference. CProbeTable::EstimateNoise gives
// the same number (a noise of 0 as +0.0) by selecting the two values instead;
// this form is the reference the tests hold it to.
float NoiseOfSortedDifferences(std::vector<float> diffs);

class CProbeTable;

// The noise estimates of samples firstSample .. firstSample + count - 1 into
// noise[0 .. count - 1], each the number CProbeTable::EstimateNoise gives for
// its sample. A few samples are estimated at a time, each walk over the table
// serving all of them.
void EstimateNoiseOfSamples(const CProbeTable& table, int firstSample, int count, float* noise);
