// The noise estimate of a sample and the chromosome runs of a table.
#include "analysis/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "data/ProbeTable.h"

void SortValues(float* values, int count) {
    if (count < 2)
        return;
    std::sort(values, values + count);
}

float EstimateNoise(const CProbeTable& table, int sample) {
    // A store block rather than a vector: on a large table it fills with
    // huge pages, and nothing is written twice.
    const size_t room = table.m_nProbes > 1 ? static_cast<size_t>(table.m_nProbes - 1) : 0;
    TStoreBlock<float> block = MakeStoreBlock<float>(std::max<size_t>(room, 1));
    float* const first = block.get();
    size_t n = 0;
    const size_t s = static_cast<size_t>(sample);
    // Each measured value is paired with the last measured value before it
    // in the same stretch of equal Chr; a missing value takes no part (its
    // stored 0.0 is no measurement). Without missing values these are the
    // neighbours' differences.
    const CProbe* last = nullptr;
    for (int i = 0; i < table.m_nProbes; ++i) {
        const CProbe& b = *table.m_probes[static_cast<size_t>(i)];
        if (i > 0 && b.m_nChr != table.m_probes[static_cast<size_t>(i - 1)]->m_nChr)
            last = nullptr;
        if (b.m_valid[s] == 0)
            continue;
        if (last != nullptr)
            first[n++] = b.m_values[s] - last->m_values[s];
        last = &b;
    }
    if (n == 0)
        return 0.0f;
    float* const diffs = first;
    // Only the values at positions n/4 and 3n/4 of the sorted differences
    // are needed, so they are selected instead of sorting all of them (the
    // sort took a tenth of a run on a large table). The value at a position
    // of the ascending order is the same whichever way it is found; only
    // the order of -0.0 and 0.0, which compare equal, is open, and it can
    // change nothing but the sign of a noise of 0, which is returned as 0.0.
    const size_t k1 = n / 4;
    const size_t k3 = 3 * n / 4;
    std::nth_element(diffs, diffs + k3, diffs + n);
    if (k1 < k3)
        std::nth_element(diffs, diffs + k1, diffs + k3);
    const float q1 = diffs[k1];
    const float q3 = diffs[k3];
    const double divisor = 1.35 * std::sqrt(2.0);
    const float noise =
        static_cast<float>((static_cast<double>(q3) - static_cast<double>(q1)) / divisor);
    return noise == 0.0f ? 0.0f : noise;
}

float NoiseOfSortedDifferences(std::vector<float> diffs) {
    const size_t n = diffs.size();
    if (n == 0)
        return 0.0f;
    SortValues(diffs.data(), static_cast<int>(n));
    const float q1 = diffs[n / 4];
    const float q3 = diffs[3 * n / 4];
    const double divisor = 1.35 * std::sqrt(2.0);
    return static_cast<float>((static_cast<double>(q3) - static_cast<double>(q1)) / divisor);
}

namespace {
// One step of the run cursor: the run that starts at next on chromosome.
// Moves next past it and sets chromosome to that of the following run; sets
// done when the table ends there. The end is told by the probes running out,
// not by a chromosome value, so -1 is a chromosome like any other.
SChromosomeRun StepRun(const CProbeTable& table, int& next, int& chromosome, bool& done) {
    SChromosomeRun run{next, 0, chromosome};
    while (next < table.m_nProbes &&
           table.m_probes[static_cast<size_t>(next)]->m_nChr == chromosome)
        ++next;
    run.last = next - 1;
    done = next >= table.m_nProbes;
    chromosome = done ? -1 : table.m_probes[static_cast<size_t>(next)]->m_nChr;
    return run;
}
} // namespace

bool CChromosomeRunCursor::Next(int& first, int& last, int& chromosome) {
    if (m_bDone)
        return false;
    const SChromosomeRun run = StepRun(m_table, m_nNext, m_nChromosome, m_bDone);
    first = run.first;
    last = run.last;
    chromosome = run.chromosome;
    return true;
}

std::vector<SChromosomeRun> ChromosomeRuns(const CProbeTable& table) {
    // Walks a cursor of its own, so the table itself is only read.
    std::vector<SChromosomeRun> runs;
    int next = 0;
    int chromosome = 1;
    bool done = false;
    while (!done)
        runs.push_back(StepRun(table, next, chromosome, done));
    return runs;
}
