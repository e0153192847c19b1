#include "analysis/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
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
        CProbe& p = t->AppendProbe();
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
