#include "analysis/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "data/ProbeTable.h"

namespace {

// A one-sample table with the given chromosomes and values, no file needed.
std::unique_ptr<CProbeTable> MakeTable(const std::vector<int>& chr, const std::vector<float>& v) {
    auto t = std::make_unique<CProbeTable>();
    t->m_nSamples = 1;
    t->m_sampleNames = {"S"};
    for (size_t i = 0; i < chr.size(); ++i) {
        CProbe& p = t->AppendProbe();
        p.m_nChr = chr[i];
        p.m_nPos = static_cast<int>(i);
        p.m_values[0] = i < v.size() ? v[i] : 0.0f;
        p.m_valid[0] = 1;
    }
    t->m_nProbes = static_cast<int>(chr.size());
    return t;
}

float NoiseOf(std::vector<float> diffs) {
    // Values whose neighbour differences are exactly diffs (all on chromosome 1).
    std::vector<float> v = {0.0f};
    for (float d : diffs)
        v.push_back(v.back() + d);
    return MakeTable(std::vector<int>(v.size(), 1), v)->EstimateNoise(0);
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
    EXPECT_EQ(MakeTable({}, {})->EstimateNoise(0), 0.0f);                  // no probes
    EXPECT_EQ(MakeTable({1, 2, 3}, {0.5f, 1, 2})->EstimateNoise(0), 0.0f); // no pair
    EXPECT_EQ(MakeTable({1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 0.3f})->EstimateNoise(0), 0.0f);
    // Pairs across chromosomes, and across two stretches of one chromosome,
    // give no difference: here only 1 - 0 and 3 - 2 and 10 - 6 count.
    auto t = MakeTable({1, 1, 2, 2, 1, 1}, {0, 1, 100, 101, 6, 10});
    const double divisor = 1.35 * std::sqrt(2.0);
    EXPECT_EQ(t->EstimateNoise(0), static_cast<float>((4.0 - 1.0) / divisor));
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
    EXPECT_GT(t->EstimateNoise(0), 0.0f);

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
        const auto table = MakeTable(chr, v);
        std::vector<float> diffs;
        for (int i = 1; i < n; ++i)
            if (chr[static_cast<size_t>(i)] == chr[static_cast<size_t>(i - 1)])
                diffs.push_back(v[static_cast<size_t>(i)] - v[static_cast<size_t>(i - 1)]);
        const float want = NoiseOfSortedDifferences(diffs);
        const float got = table->EstimateNoise(0);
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
        t->ResetRuns();
        int first = -5, last = -5, chr = -5;
        while (t->NextRun(first, last, chr))
            got.push_back({first, last, chr});
        EXPECT_EQ(got, c.runs);
        EXPECT_FALSE(t->NextRun(first, last, chr));
        std::vector<SRun> once;
        for (const SChromosomeRun& r : ChromosomeRuns(*t))
            once.push_back({r.first, r.last, r.chromosome});
        EXPECT_EQ(once, c.runs);
    }
}

} // namespace
