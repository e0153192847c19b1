// The noise estimate of a sample and the chromosome runs of a table.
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

// The three digits of an order key, most significant first: 11, 11 and 10
// bits, so that each count of a digit's values (2,048 at most) stays in the
// nearest cache.
constexpr int kDigitShift[3] = {21, 10, 0};
constexpr std::uint32_t kDigitMask[3] = {0x7FFu, 0x7FFu, 0x3FFu};
constexpr size_t kDigitValues = 2048;

// The digit value of counts that holds rank k (0-based): lowers k by the
// counts of the digits before it.
std::uint32_t DigitOfRank(const std::uint32_t* counts, size_t& k) {
    std::uint32_t d = 0;
    while (k >= counts[d]) {
        k -= counts[d];
        ++d;
    }
    return d;
}

// The noise of the quartiles q1 and q3.
float NoiseOfQuartiles(float q1, float q3) {
    const double divisor = 1.35 * std::sqrt(2.0);
    const float noise =
        static_cast<float>((static_cast<double>(q3) - static_cast<double>(q1)) / divisor);
    return noise == 0.0f ? 0.0f : noise;
}

// The noise of one sample by selecting the two quartiles with
// nth_element: for differences that are no number (only a table built in
// memory can hold such values), which have no place in the keys' order.
float EstimateNoiseBySelection(const CProbeTable& table, int sample) {
    const size_t s = static_cast<size_t>(sample);
    std::vector<float> diffs;
    bool haveLast = false;
    float last = 0.0f;
    int lastChr = 0;
    for (int i = 0; i < table.m_nProbes; ++i) {
        const CProbe b = table.m_probes[static_cast<size_t>(i)];
        if (i > 0 && b.m_nChr != lastChr)
            haveLast = false;
        lastChr = b.m_nChr;
        if (b.m_valid[s] == 0)
            continue;
        if (haveLast)
            diffs.push_back(b.m_values[s] - last);
        last = b.m_values[s];
        haveLast = true;
    }
    const size_t n = diffs.size();
    if (n == 0)
        return 0.0f;
    const size_t k1 = n / 4;
    const size_t k3 = 3 * n / 4;
    std::nth_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(k3), diffs.end());
    if (k1 < k3)
        std::nth_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(k1),
                         diffs.begin() + static_cast<std::ptrdiff_t>(k3));
    return NoiseOfQuartiles(diffs[k1], diffs[k3]);
}

// Samples estimated together: each walk over the table reads a probe once
// for all of them.
constexpr int kNoiseBatch = 8;

// The selection state of one sample: how many differences, whether one is
// no number, and for each quartile (q1, q3) its rank still to find, the key
// bits found so far and the counts of the digit being found.
struct SQuartileSelection {
    size_t n = 0;
    bool nan = false;
    size_t rank[2] = {0, 0};
    std::uint32_t prefix[2] = {0, 0};
    std::uint32_t counts[2][kDigitValues] = {};
};

} // namespace

// (Long: the digit-by-digit selection described inside runs over walks of
// the batch that share their counts.)
void EstimateNoiseOfSamples(const CProbeTable& table, int firstSample, int count, float* noise) {
    for (int batchStart = 0; batchStart < count; batchStart += kNoiseBatch) {
        const int batch = std::min(kNoiseBatch, count - batchStart);
        const size_t s0 = static_cast<size_t>(firstSample + batchStart);
        std::vector<SQuartileSelection> sel(static_cast<size_t>(batch));
        // Each measured value is paired with the last measured value before
        // it in the same stretch of equal Chr; a missing value takes no part
        // (its stored 0.0 is no measurement). Without missing values these
        // are the neighbours' differences. Each walk makes them again: a
        // block of them would cost more in fresh pages than the walk.
        auto walk = [&](auto&& take) {
            // The last measured value of each sample in the stretch, and
            // whether there is one.
            float last[kNoiseBatch] = {};
            bool haveLast[kNoiseBatch] = {};
            const std::int32_t* chromosomes = table.m_probes.Chromosomes();
            const float* values = table.m_probes.Values();
            const std::uint8_t* flags = table.m_probes.Flags();
            const size_t samples = table.m_probes.Samples();
            int lastChr = 0;
            for (int i = 0; i < table.m_nProbes; ++i) {
                const size_t row = static_cast<size_t>(i) * samples;
                const std::int32_t chr = chromosomes[i];
                if (i > 0 && chr != lastChr)
                    std::fill(haveLast, haveLast + batch, false);
                lastChr = chr;
                for (int k = 0; k < batch; ++k) {
                    const size_t s = s0 + static_cast<size_t>(k);
                    if (flags[row + s] == 0)
                        continue;
                    const float v = values[row + s];
                    if (haveLast[k])
                        take(k, v - last[k]);
                    last[k] = v;
                    haveLast[k] = true;
                }
            }
        };
        // The quartiles are the values at positions n/4 and 3n/4 of the
        // sorted differences (sorting took a tenth of a run on a large
        // table). They are selected digit by digit of their order keys: the
        // first walk counts the differences by their first digit, which
        // names the digit of each quartile; the next walks count, among the
        // differences that agree with a quartile so far, the next digit. The
        // value at a position of the ascending order is the same however it
        // is found; only the order of -0.0 and 0.0, which compare equal, is
        // open, and it can change nothing but the sign of a noise of 0,
        // which is returned as 0.0.
        walk([&](int k, float d) {
            SQuartileSelection& q = sel[static_cast<size_t>(k)];
            ++q.n;
            if (d != d)
                q.nan = true;
            else
                ++q.counts[0][OrderKey(d) >> kDigitShift[0]];
        });
        for (SQuartileSelection& q : sel) {
            q.rank[0] = q.n / 4;
            q.rank[1] = 3 * q.n / 4;
            if (q.n == 0 || q.nan)
                continue;
            // Both quartiles start from the same counts.
            std::copy(q.counts[0], q.counts[0] + kDigitValues, q.counts[1]);
        }
        for (int digit = 0; digit < 3; ++digit) {
            bool more = false;
            for (SQuartileSelection& q : sel) {
                if (q.n == 0 || q.nan)
                    continue;
                for (int h = 0; h < 2; ++h) {
                    q.prefix[h] =
                        (q.prefix[h]
                         << (digit == 0 ? 0 : kDigitShift[digit - 1] - kDigitShift[digit])) |
                        DigitOfRank(q.counts[h], q.rank[h]);
                    std::fill(q.counts[h], q.counts[h] + kDigitValues, 0u);
                }
                more = true;
            }
            if (!more || digit == 2)
                break;
            const int shift = kDigitShift[digit];
            const int next = kDigitShift[digit + 1];
            const std::uint32_t mask = kDigitMask[digit + 1];
            walk([&](int k, float d) {
                SQuartileSelection& q = sel[static_cast<size_t>(k)];
                const std::uint32_t key = OrderKey(d);
                const std::uint32_t known = key >> shift;
                for (int h = 0; h < 2; ++h)
                    if (known == q.prefix[h])
                        ++q.counts[h][(key >> next) & mask];
            });
        }
        for (int k = 0; k < batch; ++k) {
            const SQuartileSelection& q = sel[static_cast<size_t>(k)];
            float& out = noise[batchStart + k];
            if (q.n == 0)
                out = 0.0f;
            else if (q.nan)
                out = EstimateNoiseBySelection(table, firstSample + batchStart + k);
            else
                out = NoiseOfQuartiles(KeyValue(q.prefix[0]), KeyValue(q.prefix[1]));
        }
    }
}

float EstimateNoise(const CProbeTable& table, int sample) {
    float noise = 0.0f;
    EstimateNoiseOfSamples(table, sample, 1, &noise);
    return noise;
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
