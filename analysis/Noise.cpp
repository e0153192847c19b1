// The noise estimate and the chromosome-run cursor of CProbeTable.
#include "analysis/Noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/ProbeTable.h"

void SortValues(float* values, int count) {
    if (count < 2)
        return;
    std::sort(values, values + count);
}

namespace {

// A key per float whose unsigned order is the floats' order: the sign bit
// flipped for 0.0 and above, every bit flipped below (so -0.0 comes just
// before 0.0). Not for NaN.
inline std::uint32_t OrderKey(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

inline float KeyValue(std::uint32_t key) {
    return std::bit_cast<float>((key & 0x80000000u) != 0 ? (key & 0x7FFFFFFFu) : ~key);
}

constexpr size_t kKeyBuckets = size_t{1} << 16;

// The bucket of counts that holds the value at rank k (0-based): the
// bucket's index, with k lowered by the counts of the buckets before it.
size_t BucketOfRank(const std::vector<std::uint32_t>& counts, size_t& k) {
    size_t b = 0;
    while (k >= counts[b]) {
        k -= counts[b];
        ++b;
    }
    return b;
}

} // namespace

float CProbeTable::EstimateNoise(int sample) const {
    const size_t s = static_cast<size_t>(sample);
    // Each measured value is paired with the last measured value before it
    // in the same stretch of equal Chr; a missing value takes no part (its
    // stored 0.0 is no measurement). Without missing values these are the
    // neighbours' differences. They are made again by each walk rather than
    // kept: a block of them cost more in fresh pages than a second walk.
    auto forEachDifference = [&](auto&& take) {
        const CProbe* last = nullptr;
        int lastChr = 0;
        for (int i = 0; i < m_nProbes; ++i) {
            const CProbe& b = *m_probes[static_cast<size_t>(i)];
            if (i > 0 && b.m_nChr != lastChr)
                last = nullptr;
            lastChr = b.m_nChr;
            if (b.m_valid[s] == 0)
                continue;
            if (last != nullptr)
                take(b.m_values[s] - last->m_values[s]);
            last = &b;
        }
    };
    // The first walk counts the differences by the upper 16 bits of their
    // order keys.
    std::vector<std::uint32_t> upper(kKeyBuckets, 0);
    size_t n = 0;
    bool nan = false;
    forEachDifference([&](float d) {
        ++n;
        if (d != d)
            nan = true;
        else
            ++upper[OrderKey(d) >> 16];
    });
    if (n == 0)
        return 0.0f;
    // Only the values at positions n/4 and 3n/4 of the sorted differences
    // are needed (the sort took a tenth of a run on a large table). They are
    // selected by their order keys: the upper 16 bits counted above name the
    // bucket of each position, a second walk counts the lower 16 bits within
    // those two buckets. The value at a position of the ascending order is
    // the same whichever way it is found; only the order of -0.0 and 0.0,
    // which compare equal, is open, and it can change nothing but the sign of
    // a noise of 0, which is returned as 0.0. Differences that are no number
    // (only a table built in memory can hold such values) are selected by
    // comparison instead, as before.
    const size_t k1 = n / 4;
    const size_t k3 = 3 * n / 4;
    float q1 = 0.0f;
    float q3 = 0.0f;
    if (nan) {
        std::vector<float> diffs;
        diffs.reserve(n);
        forEachDifference([&](float d) { diffs.push_back(d); });
        std::nth_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(k3),
                         diffs.end());
        if (k1 < k3)
            std::nth_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(k1),
                             diffs.begin() + static_cast<std::ptrdiff_t>(k3));
        q1 = diffs[k1];
        q3 = diffs[k3];
    } else {
        size_t r1 = k1;
        size_t r3 = k3;
        const size_t b1 = BucketOfRank(upper, r1);
        const size_t b3 = BucketOfRank(upper, r3);
        std::vector<std::uint32_t> lower1(kKeyBuckets, 0);
        std::vector<std::uint32_t> lower3(kKeyBuckets, 0);
        forEachDifference([&](float d) {
            const std::uint32_t key = OrderKey(d);
            const size_t b = key >> 16;
            if (b == b1)
                ++lower1[key & 0xFFFFu];
            if (b == b3)
                ++lower3[key & 0xFFFFu];
        });
        q1 = KeyValue(static_cast<std::uint32_t>((b1 << 16) | BucketOfRank(lower1, r1)));
        q3 = KeyValue(static_cast<std::uint32_t>((b3 << 16) | BucketOfRank(lower3, r3)));
    }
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

void CProbeTable::ResetRuns() {
    m_nNextProbe = 0;
    m_nRunChr = 1;
    m_bRunsDone = false;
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

bool CProbeTable::NextRun(int& first, int& last, int& chromosome) {
    if (m_bRunsDone)
        return false;
    const SChromosomeRun run = StepRun(*this, m_nNextProbe, m_nRunChr, m_bRunsDone);
    first = run.first;
    last = run.last;
    chromosome = run.chromosome;
    return true;
}

std::vector<SChromosomeRun> ChromosomeRuns(const CProbeTable& table) {
    // Walks a private copy of the cursor, so the table itself is only read.
    std::vector<SChromosomeRun> runs;
    int next = 0;
    int chromosome = 1;
    bool done = false;
    while (!done)
        runs.push_back(StepRun(table, next, chromosome, done));
    return runs;
}
