#include "analysis/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/ProbeTable.h"

namespace {

// A one-sample table with the given chromosomes and values, no file needed;
// a value that is NaN stands for a missing one (stored as 0.0, as the loader
// stores it).
std::unique_ptr<CProbeTable> MakeTable(const std::vector<int>& chr, const std::vector<float>& v) {
    auto t = std::make_unique<CProbeTable>();
    t->m_nSamples = 1;
    t->m_sampleNames = {"S"};
    for (size_t i = 0; i < chr.size(); ++i) {
        const CProbe p = t->AppendProbe();
        p.m_nChr = chr[i];
        p.m_nPos = static_cast<int>(i);
        const float value = i < v.size() ? v[i] : 0.0f;
        p.m_valid[0] = std::isnan(value) ? 0 : 1;
        p.m_values[0] = std::isnan(value) ? 0.0f : value;
    }
    t->m_nProbes = static_cast<int>(chr.size());
    return t;
}

constexpr float kNA = std::numeric_limits<float>::quiet_NaN();

// The differences the estimate takes, by its rule: each measured value minus
// the last measured value before it in the same stretch of equal Chr.
std::vector<float> PairedDifferences(const std::vector<int>& chr, const std::vector<float>& v) {
    std::vector<float> diffs;
    bool have = false;
    float last = 0.0f;
    for (size_t i = 0; i < chr.size(); ++i) {
        if (i > 0 && chr[i] != chr[i - 1])
            have = false;
        if (std::isnan(v[i]))
            continue;
        if (have)
            diffs.push_back(v[i] - last);
        last = v[i];
        have = true;
    }
    return diffs;
}

float NoiseOf(std::vector<float> diffs) {
    // Values whose neighbour differences are exactly diffs (all on chromosome 1).
    std::vector<float> v = {0.0f};
    for (float d : diffs)
        v.push_back(v.back() + d);
    return EstimateNoise(*MakeTable(std::vector<int>(v.size(), 1), v), 0);
}

TEST(Noise, QuartilePositions) {
    const double divisor = 1.35 * std::sqrt(2.0);
    auto expect = [&](double q1, double q3) { return static_cast<float>((q3 - q1) / divisor); };
    // Differences 1, 2, 4, 8, ... are exact in floats, and every position
    // holds a different one, so the expected quartiles name positions.
    struct SCase {
        int n;
        int p1;
        int p3;
    };
    const SCase cases[] = {{1, 0, 0}, {2, 0, 1}, {4, 1, 3}, {5, 1, 3}, {8, 2, 6}, {9, 2, 6}};
    for (const SCase& c : cases) {
        std::vector<float> sorted;
        for (int k = 0; k < c.n; ++k)
            sorted.push_back(std::ldexp(1.0f, k));
        std::vector<float> shuffled(sorted.rbegin(), sorted.rend());
        EXPECT_EQ(NoiseOf(shuffled),
                  expect(sorted[static_cast<size_t>(c.p1)], sorted[static_cast<size_t>(c.p3)]))
            << "n = " << c.n;
    }
}

TEST(Noise, SpecialTables) {
    EXPECT_EQ(EstimateNoise(*MakeTable({}, {}), 0), 0.0f);                  // no probes
    EXPECT_EQ(EstimateNoise(*MakeTable({1, 2, 3}, {0.5f, 1, 2}), 0), 0.0f); // no pair
    EXPECT_EQ(EstimateNoise(*MakeTable({1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 0.3f}), 0), 0.0f);
    // Pairs across chromosomes, and across two stretches of one chromosome,
    // give no difference: here only 1 - 0 and 3 - 2 and 10 - 6 count.
    auto t = MakeTable({1, 1, 2, 2, 1, 1}, {0, 1, 100, 101, 6, 10});
    const double divisor = 1.35 * std::sqrt(2.0);
    EXPECT_EQ(EstimateNoise(*t, 0), static_cast<float>((4.0 - 1.0) / divisor));
}

TEST(Noise, SortedMillionsOfDifferencesAreFast) {
    // Rising differences: the worst case of a first-element-pivot quicksort.
    const int n = 2000001;
    std::vector<float> v(static_cast<size_t>(n));
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
        x += 1e-6 * i;
        v[static_cast<size_t>(i)] = static_cast<float>(x);
    }
    auto t = MakeTable(std::vector<int>(static_cast<size_t>(n), 1), v);
    EXPECT_GT(EstimateNoise(*t, 0), 0.0f);

    std::vector<float> a(v.begin(), v.end());
    SortValues(a.data(), n);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    std::vector<float> tiny = {3.0f};
    SortValues(tiny.data(), 1);
    SortValues(nullptr, 0);
    EXPECT_EQ(tiny[0], 3.0f);
}

// Selecting the two quartiles gives exactly what sorting all differences
// gives, on tables with many equal differences, signed zeros, values of every
// size and several chromosomes.
TEST(Noise, SelectedQuartilesEqualTheSortedOnes) {
    std::mt19937 rng(2026);
    const float pool[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, 0.25f, -3e38f, 3e38f, 1e-30f, -1e-30f};
    for (int trial = 0; trial < 400; ++trial) {
        const int n = static_cast<int>(rng() % 60);
        const int kind = trial % 3;
        std::vector<int> chr;
        std::vector<float> v;
        for (int i = 0; i < n; ++i) {
            chr.push_back(1 + static_cast<int>(rng() % 3) / 2 + i / 20);
            if (kind == 0)
                v.push_back(pool[rng() % 10]);
            else if (kind == 1)
                v.push_back(static_cast<float>(static_cast<int>(rng() % 7) - 3) / 4.0f);
            else
                v.push_back(std::ldexp(static_cast<float>(rng() % 1000) - 500.0f,
                                       static_cast<int>(rng() % 40) - 20));
        }
        // Every other trial with missing values.
        if (trial % 2 == 1)
            for (float& x : v)
                if (rng() % 4 == 0)
                    x = kNA;
        const auto table = MakeTable(chr, v);
        const float want = NoiseOfSortedDifferences(PairedDifferences(chr, v));
        const float got = EstimateNoise(*table, 0);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << "trial " << trial;
            continue;
        }
        EXPECT_EQ(got, want) << "trial " << trial;
        if (got == 0.0f) {
            EXPECT_FALSE(std::signbit(got)) << "trial " << trial;
        }
    }
}

// The same on large tables, where the quartiles are selected by counting
// the differences' bits: many differences share their upper bits (values of
// one decimal scale, a table of mostly equal values) or spread over every
// scale, and the quartile positions fall inside long runs of equal
// differences or between them.
TEST(Noise, SelectedQuartilesOfLargeTablesEqualTheSortedOnes) {
    std::mt19937 rng(31);
    std::normal_distribution<float> gauss(0.0f, 0.2f);
    for (int trial = 0; trial < 12; ++trial) {
        const int n = trial < 6 ? 4097 + trial : 70000 + 13 * trial;
        std::vector<int> chr;
        std::vector<float> v;
        for (int i = 0; i < n; ++i) {
            chr.push_back(1 + i / 9000);
            switch (trial % 4) {
            case 0: // measured to four decimals
                v.push_back(std::round(gauss(rng) * 1e4f) / 1e4f);
                break;
            case 1: // mostly equal: most differences are 0 or -0
                v.push_back(rng() % 10 == 0 ? gauss(rng) : (i % 2 == 0 ? 0.0f : -0.0f));
                break;
            case 2: // every scale
                v.push_back(std::ldexp(gauss(rng), static_cast<int>(rng() % 80) - 40));
                break;
            default: // a few levels
                v.push_back(static_cast<float>(static_cast<int>(rng() % 3) - 1) * 0.5f);
                break;
            }
            if (rng() % 50 == 0)
                v.back() = kNA;
        }
        const float want = NoiseOfSortedDifferences(PairedDifferences(chr, v));
        const float got = EstimateNoise(*MakeTable(chr, v), 0);
        EXPECT_EQ(got, want == 0.0f ? 0.0f : want) << "trial " << trial;
        EXPECT_FALSE(std::signbit(got)) << "trial " << trial;
    }
}

// Several samples estimated together (more than one group of them) give
// each sample's own estimate, the sorted differences' one: samples of
// different scales, one with nothing measured, one of equal values, and one
// holding a measured value that is no number (a table built in memory), which
// leaves the others as they are.
TEST(Noise, SamplesEstimatedTogetherEqualEachOnItsOwn) {
    const int samples = 19;
    const int probes = 3000;
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    CProbeTable t;
    t.m_nSamples = samples;
    std::vector<std::vector<float>> columns(samples);
    std::vector<int> chr;
    for (int i = 0; i < probes; ++i) {
        const CProbe p = t.AppendProbe();
        p.m_nChr = 1 + i / 700;
        p.m_nPos = i;
        chr.push_back(p.m_nChr);
        for (int s = 0; s < samples; ++s) {
            float v = std::ldexp(gauss(rng), s % 7 - 3);
            if (s == 4 || rng() % 30 == 0)
                v = kNA;
            if (s == 9)
                v = 0.25f;
            if (s == 13 && i == 1234)
                v = std::numeric_limits<float>::quiet_NaN();
            columns[static_cast<size_t>(s)].push_back(s == 13 && i == 1234 ? 1.0f : v);
            p.m_valid[static_cast<size_t>(s)] = std::isnan(v) && !(s == 13 && i == 1234) ? 0 : 1;
            p.m_values[static_cast<size_t>(s)] = p.m_valid[static_cast<size_t>(s)] != 0 ? v : 0.0f;
        }
    }
    for (int s = 0; s < samples; ++s)
        t.m_sampleNames.push_back("S" + std::to_string(s));
    t.m_nProbes = probes;
    std::vector<float> together(samples, -1.0f);
    EstimateNoiseOfSamples(t, 0, samples, together.data());
    std::vector<float> tail(5, -1.0f);
    EstimateNoiseOfSamples(t, 14, 5, tail.data());
    for (int s = 0; s < samples; ++s) {
        const float alone = EstimateNoise(t, s);
        if (s == 13) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(together[13]),
                      std::bit_cast<std::uint32_t>(alone));
            continue;
        }
        const float want =
            NoiseOfSortedDifferences(PairedDifferences(chr, columns[static_cast<size_t>(s)]));
        EXPECT_EQ(alone, want == 0.0f ? 0.0f : want) << "sample " << s;
        EXPECT_EQ(together[static_cast<size_t>(s)], alone) << "sample " << s;
        if (s >= 14) {
            EXPECT_EQ(tail[static_cast<size_t>(s - 14)], alone) << "sample " << s;
        }
    }
    EXPECT_EQ(together[4], 0.0f);
    EXPECT_EQ(together[9], 0.0f);
}

// Missing values take no part: a measured value is paired with the last
// measured one before it on its stretch of the chromosome.
TEST(Noise, MissingValuesArePassedOver) {
    const double divisor = 1.35 * std::sqrt(2.0);
    // Pairs (c - a), (e - c) on chromosome 1; none across the missing probe
    // on chromosome 2, which starts a new stretch; (h - g) on chromosome 1
    // again. Differences 2, 4, 1: q1 = 1, q3 = 4.
    auto t = MakeTable({1, 1, 1, 1, 1, 2, 1, 1}, {0, kNA, 2, kNA, 6, kNA, 10, 11});
    EXPECT_EQ(EstimateNoise(*t, 0), static_cast<float>((4.0 - 1.0) / divisor));
    // Before, the missing values entered as 0.0 (differences 0, 2, -2, 6, 1
    // here): that estimate is not what is given now.
    EXPECT_NE(EstimateNoise(*t, 0), NoiseOfSortedDifferences({0, 2, -2, 6, 1}));
    // Nothing measured, or one measured value per stretch: no pair.
    EXPECT_EQ(EstimateNoise(*MakeTable({1, 1, 1}, {kNA, kNA, kNA}), 0), 0.0f);
    EXPECT_EQ(EstimateNoise(*MakeTable({1, 1, 2, 2}, {kNA, 3, 4, kNA}), 0), 0.0f);

    // Pure noise of sd 0.1: the estimate stays near 0.1 however many values
    // are missing (when they counted as 0.0 it fell to 0.06 at 40 % missing
    // and to 0 at 80 %).
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> values(20000);
    for (float& x : values)
        x = noise(rng);
    const std::vector<int> chr(values.size(), 1);
    for (int percent : {0, 20, 40, 60, 80}) {
        std::vector<float> v = values;
        for (float& x : v)
            if (static_cast<int>(rng() % 100) < percent)
                x = kNA;
        const float estimate = EstimateNoise(*MakeTable(chr, v), 0);
        EXPECT_NEAR(estimate, 0.1f, 0.005f) << percent << " % missing";
    }
}

TEST(ChromosomeRuns, CursorAndPrecomputedRuns) {
    struct SRun {
        int first, last, chr;
        bool operator==(const SRun&) const = default;
    };
    const struct {
        std::vector<int> chr;
        std::vector<SRun> runs;
    } cases[] = {
        {{1, 1, 2, 2, 1}, {{0, 1, 1}, {2, 3, 2}, {4, 4, 1}}},
        {{3, 3, 4}, {{0, -1, 1}, {0, 1, 3}, {2, 2, 4}}},
        {{}, {{0, -1, 1}}},
        {{1}, {{0, 0, 1}}},
        // -1 is a chromosome like any other: the runs end with the probes.
        {{1, -1, -1, 2}, {{0, 0, 1}, {1, 2, -1}, {3, 3, 2}}},
        {{-1, 5}, {{0, -1, 1}, {0, 0, -1}, {1, 1, 5}}},
    };
    for (const auto& c : cases) {
        auto t = MakeTable(c.chr, {});
        std::vector<SRun> got;
        CChromosomeRunCursor runs(*t);
        int first = -5, last = -5, chr = -5;
        while (runs.Next(first, last, chr))
            got.push_back({first, last, chr});
        EXPECT_EQ(got, c.runs);
        EXPECT_FALSE(runs.Next(first, last, chr));
        std::vector<SRun> once;
        for (const SChromosomeRun& r : ChromosomeRuns(*t))
            once.push_back({r.first, r.last, r.chromosome});
        EXPECT_EQ(once, c.runs);
    }
}

} // namespace
