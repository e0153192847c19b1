// The certified search against the reference scans. Every range it decides
// (Pass or Fail) must be what the two reference scanners give the engine:
// the same pass or fail, the same winning side and the same interval; whole
// profiles must segment identically. The profiles: random, dyadic with many
// exact ties, ties built on purpose (twin plateaus, a gain and a loss of
// equal score, a single value against a run, a threshold on a score), near
// ties a few units in the last place apart, magnitudes near the float limits,
// threshold 0, and small versions of the benchmark profiles (tumour-like, one
// run with a handful of breakpoints, ramp, random walk, stairs, nested
// plateaus).
#include "engine/CertifiedSearch.h"
#include "engine/ExactSums.h"
#include "engine/FastIntervalScanner.h"
#include "engine/IntervalScanner.h"
#include "engine/JumpStep.h"
#include "engine/RangeExtremes.h"
#include "engine/Segmenter.h"

#include "EngineTestUtil.h"

#include "bench/TumourModel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// What the engine reads of one range's two scans.
struct SDecision {
    bool pass = false;
    bool gain = false;
    int begin = 0;
    int end = 0;
};

// The reference scanners and a certified search over the same values, set up
// as the segmenter sets them up.
struct SHarness {
    SHarness(const std::vector<double>& v, double threshold)
        : count(static_cast<int>(v.size())), thr(threshold),
          refGain(v.data(), count, MaxStep(count), +1, threshold),
          refLoss(v.data(), count, MaxStep(count), -1, threshold) {
        cache.Reset(v.data(), count, MaxStep(count));
        search.Reset(v.data(), count, MaxStep(count), threshold, &cache);
    }
    SDecision Reference(int first, int stop, double level) {
        const double sg = refGain.FindBestInterval(first, stop, level);
        const double sl = refLoss.FindBestInterval(first, stop, -level);
        SDecision d;
        d.gain = sg > sl;
        const double score = d.gain ? sg : sl;
        d.pass = score >= thr && score > 0.0;
        d.begin = d.gain ? refGain.begin : refLoss.begin;
        d.end = d.gain ? refGain.end : refLoss.end;
        return d;
    }
    int count;
    double thr;
    CIntervalScanner refGain;
    CIntervalScanner refLoss;
    CLookAheadCache cache;
    CCertifiedSearch search;
};

// Checks one range; returns the certified search's outcome.
ECertified CheckRange(SHarness& h, int first, int stop, double level, const std::string& what) {
    const SCertifiedChoice c = h.search.Decide(first, stop, level);
    const SDecision r = h.Reference(first, stop, level);
    const std::string where = what + " [" + std::to_string(first) + "," + std::to_string(stop) +
                              ") level " + std::to_string(level);
    if (c.outcome == ECertified::Fail) {
        EXPECT_FALSE(r.pass) << where << ": certified a failure, the reference passes (" << r.begin
                             << "," << r.end << ")";
    } else if (c.outcome == ECertified::Pass) {
        EXPECT_TRUE(r.pass) << where << ": certified a pass, the reference fails";
        if (r.pass) {
            EXPECT_EQ(c.gain, r.gain) << where;
            EXPECT_EQ(c.begin, r.begin) << where;
            EXPECT_EQ(c.end, r.end) << where;
        }
    }
    return c.outcome;
}

std::vector<double> Repeat(double x, int n) {
    return std::vector<double>(static_cast<size_t>(n), x);
}

std::vector<double> Concat(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A benchmark profile of about n values (the first chromosome run for the
// genome kinds), missing values dropped, as doubles.
std::vector<double> ModelProfile(EProfileKind kind, int n, std::uint32_t seed) {
    const std::vector<SChromosomeLayout> layout = ChromosomeLayout(kind, n, seed);
    const std::vector<float> v = GenerateSample(kind, layout, seed, 0);
    std::vector<double> out;
    const size_t first = layout.empty() ? 0 : layout[0].positions.size();
    for (size_t i = 0; i < first; ++i)
        if (!std::isnan(v[i]))
            out.push_back(v[i]);
    return out;
}

struct SCase {
    std::string name;
    std::vector<double> values;
    std::vector<double> thresholds;
};

// The profiles of the differential tests.
std::vector<SCase> Cases() {
    std::mt19937 rng(2027);
    std::vector<SCase> cases;
    {
        std::uniform_int_distribution<int> d(-3, 4);
        std::vector<double> v(400);
        for (double& x : v)
            x = d(rng) / 8.0;
        cases.push_back({"dyadic, many equal scores", v, {0.0, 0.25, 1.0, 2.5}});
    }
    {
        std::vector<double> v = Noise(rng, 2500, 0.2);
        AddStep(v, 500, 1400, 0.5);
        AddStep(v, 1700, 1760, -1.2);
        AddStep(v, 900, 940, 1.0);
        cases.push_back({"noise with a wide gain and a focal loss", v, {1.6, 0.8}});
    }
    // Ties built on purpose, without noise (dyadic, so sums are exact).
    cases.push_back(
        {"twin plateaus (an exact tie)",
         Concat({Repeat(0, 30), Repeat(1, 50), Repeat(0, 100), Repeat(1, 50), Repeat(0, 30)}),
         {1.0, 7.0710678118654755, 2.0}});
    cases.push_back({"twin plateaus an ulp apart (a near tie)",
                     Concat({Repeat(0, 30), Repeat(1, 50), Repeat(0, 100),
                             Repeat(std::nextafter(1.0, 2.0), 50), Repeat(0, 30)}),
                     {1.0, 2.0}});
    cases.push_back(
        {"a gain and a loss of equal score (a tie of the scans)",
         Concat({Repeat(0, 20), Repeat(0.5, 64), Repeat(0, 20), Repeat(-0.5, 64), Repeat(0, 20)}),
         {1.0, 4.0}});
    cases.push_back({"a single value against a run of the same score (a tie)",
                     Concat({Repeat(0, 10), {2.0}, Repeat(0, 10), Repeat(1, 4), Repeat(0, 10)}),
                     {1.0, 2.0}});
    cases.push_back({"a threshold exactly on the best score (a tie with it)",
                     Concat({Repeat(0, 40), Repeat(0.25, 64), Repeat(0, 40)}),
                     {2.0, std::nextafter(2.0, 0.0), std::nextafter(2.0, 3.0)}});
    {
        std::vector<double> v;
        for (int k = 0; k < 16; ++k)
            for (int i = 0; i < 40; ++i)
                v.push_back(k / 8.0 - 1.0);
        cases.push_back({"dyadic stairs", v, {0.5, 2.0, 0.0}});
    }
    {
        std::vector<double> v(600, 0.0);
        for (int k = 1; k <= 6; ++k)
            AddStep(v, 50 * k, 600 - 50 * k - 1, 0.25);
        cases.push_back({"dyadic nested plateaus", v, {0.5, 2.0}});
    }
    {
        // The same noisy stretch twice, and its mirror image: ties between
        // long intervals whose sums are equal but computed along other paths.
        std::vector<double> a = Noise(rng, 400, 0.2);
        AddStep(a, 0, 399, 0.8);
        std::vector<double> mirror = a;
        for (double& x : mirror)
            x = -x;
        cases.push_back({"the same noisy gain twice, and its mirror (near ties of long intervals)",
                         Concat({Noise(rng, 300, 0.2), a, Noise(rng, 300, 0.2), a,
                                 Noise(rng, 300, 0.2), mirror, Noise(rng, 300, 0.2)}),
                         {1.6, 0.8}});
    }
    // Magnitudes near the float limits.
    {
        std::vector<double> v = Noise(rng, 500, 0.2, 1e30);
        AddStep(v, 100, 220, 0.6e30);
        cases.push_back({"near 1e30", v, {1.6e30, 0.0}});
    }
    {
        std::vector<double> v = Noise(rng, 500, 0.2, 1e-30);
        AddStep(v, 100, 220, 0.6e-30);
        cases.push_back({"near 1e-30", v, {1.6e-30}});
    }
    {
        std::vector<double> v = Noise(rng, 500, 0.2, 3e37);
        AddStep(v, 100, 220, 0.6 * 3e37);
        cases.push_back({"near the single-precision limit", v, {1.6 * 3e37}});
    }
    {
        std::vector<double> v = Noise(rng, 500, 0.2, 1e-41);
        AddStep(v, 100, 220, 0.6e-41);
        cases.push_back({"below the normal single-precision range", v, {1.6e-41}});
    }
    {
        std::vector<double> v = Noise(rng, 300, 0.2);
        v[50] = 1e308;
        v[51] = 1e308;
        v[120] = -1.7e308;
        cases.push_back({"values near the double limit", v, {1.6}});
    }
    {
        std::vector<double> v = Noise(rng, 800, 0.2);
        for (double& x : v)
            x += 1000.0;
        AddStep(v, 100, 300, 0.7);
        cases.push_back({"level far from zero", v, {1.6}});
    }
    cases.push_back({"a run of equal values", Repeat(0.75, 300), {0.0, 1.0}});
    // Whole numbers at a threshold of 0 (a noise estimate of 0): ties of
    // many equal single values, a side without a positive deviation, and a
    // profile of zeros, where the reference walks every pair of positions.
    {
        std::uniform_int_distribution<int> d(0, 49);
        std::vector<double> v(1200);
        for (double& x : v)
            x = d(rng) == 0 ? 1.0 : 0.0;
        AddStep(v, 500, 700, 1.0);
        for (int i = 520; i < 680; i += 7)
            v[static_cast<size_t>(i)] = 0.0;
        cases.push_back(
            {"zeros with single ones and a run of ones (equal single values)", v, {0.0, 0.5, 1.0}});
    }
    {
        std::uniform_int_distribution<int> d(0, 2);
        std::vector<double> v(600);
        for (double& x : v)
            x = d(rng);
        cases.push_back({"the whole numbers 0, 1 and 2", v, {0.0, 2.0}});
    }
    cases.push_back({"zeros", Repeat(0.0, 700), {0.0, 1.0}});
    // Equal values that are no whole multiple of a power of two: against
    // their own value (half of the later ones) or their mean, the deviations
    // are 0 or a rounding, and the rounding of the sums makes scores of
    // either sign.
    cases.push_back({"runs of tenths", Concat({Repeat(0.1, 300), Repeat(0.2, 100)}), {0.0}});
    cases.push_back({"one value", {0.5}, {0.0, 0.5, 1.0}});
    // The benchmark profiles, small.
    const std::pair<const char*, EProfileKind> kinds[] = {
        {"tumour-like", EProfileKind::Tumour}, {"one run", EProfileKind::OneRun},
        {"ramp", EProfileKind::Ramp},          {"random walk", EProfileKind::Walk},
        {"stairs", EProfileKind::Stairs},      {"nested plateaus", EProfileKind::Plateaus}};
    for (const auto& [name, kind] : kinds) {
        const int n = kind == EProfileKind::Tumour ? 40000 : 3000;
        cases.push_back({name, ModelProfile(kind, n, 11), {1.6, 0.8}});
    }
    return cases;
}

TEST(CertifiedSearch, EveryDecidedRangeIsTheReferenceChoice) {
    std::mt19937 rng(99);
    int outcomes[3] = {0, 0, 0};
    for (const SCase& c : Cases()) {
        const int n = static_cast<int>(c.values.size());
        for (const double thr : c.thresholds) {
            SHarness h(c.values, thr);
            const std::string what = c.name + " threshold " + std::to_string(thr);
            // The whole range, then ranges and levels as the recursion makes
            // them: parts at the parent's level, insides at their own mean,
            // and some at a level of their own.
            outcomes[static_cast<int>(CheckRange(h, 0, n, 0.0, what))]++;
            for (int q = 0; q < 60; ++q) {
                int a, b;
                double level;
                const auto mean = [&](int x, int y) { return h.refGain.RangeMean(x, y); };
                if (RandomQuery(rng, c.values, q, 1.0, mean, &a, &b, &level))
                    outcomes[static_cast<int>(CheckRange(h, a, b, level, what))]++;
            }
        }
    }
    // Every way of deciding ran: Fail, Pass (by bounds or after walking a
    // tie) and Undecided.
    EXPECT_GT(outcomes[static_cast<int>(ECertified::Fail)], 100);
    EXPECT_GT(outcomes[static_cast<int>(ECertified::Pass)], 300);
    EXPECT_GT(outcomes[static_cast<int>(ECertified::Undecided)], 10);
}

TEST(CertifiedSearch, TiesAreSettledByWalkingTheirStarts) {
    // Exact and near ties cannot be certified by bounds; walking the starts
    // of the tied intervals settles most of them without the full scans.
    std::uint64_t resolved = 0;
    std::uint64_t undecided = 0;
    for (const SCase& c : Cases()) {
        if (c.name.find("tie") == std::string::npos)
            continue;
        for (const double thr : c.thresholds) {
            SHarness h(c.values, thr);
            const int n = static_cast<int>(c.values.size());
            CheckRange(h, 0, n, 0.0, c.name);
            CheckRange(h, 0, n / 2, 0.0, c.name);
            CheckRange(h, n / 3, n, 0.0, c.name);
            resolved += h.search.resolved;
            undecided += h.search.undecided;
        }
    }
    EXPECT_GT(resolved, 15u);
    EXPECT_EQ(undecided, 0u);
}

TEST(CertifiedSearch, WholeProfilesSegmentAsTheReferenceDoes) {
    for (const SCase& c : Cases())
        for (const double thr : c.thresholds) {
            ExpectSameSegments(c.values, 1.0, thr, 0.1, c.name + " " + std::to_string(thr));
            ExpectSameSegments(c.values, 1.0, thr, 0.0, c.name + " minDiff 0");
        }
    // Tumour-like samples over a whole small genome, every chromosome run,
    // at the usual threshold factor and a low one.
    const std::vector<SChromosomeLayout> layout = ChromosomeLayout(EProfileKind::Tumour, 60000, 3);
    for (int s = 0; s < 3; ++s) {
        const std::vector<float> v = GenerateSample(EProfileKind::Tumour, layout, 3, s);
        size_t k = 0;
        for (const SChromosomeLayout& chr : layout) {
            std::vector<double> run;
            for (size_t i = 0; i < chr.positions.size(); ++i, ++k)
                run.push_back(std::isnan(v[k]) ? kMissingValue : static_cast<double>(v[k]));
            const std::string what =
                "tumour sample " + std::to_string(s) + " chr " + std::to_string(chr.chromosome);
            ExpectSameSegments(run, 8.0, 0.2, 0.1, what);
            ExpectSameSegments(run, 3.0, 0.2, 0.05, what + " low");
        }
    }
}

TEST(CertifiedSearch, RangesLeftUndecidedAreScanned) {
    // With no budget every range is left to the exact scans: the segments
    // stay those of the reference, and a kept segmenter goes on certifying
    // once the budget is back.
    std::mt19937 rng(5);
    std::vector<double> v = Noise(rng, 3000, 0.2);
    AddStep(v, 1000, 2000, 0.5);
    AddStep(v, 1400, 1420, -1.5);
    const int n = static_cast<int>(v.size());
    const SSegmentParams params{8.0, 0.2, 0.1};
    std::vector<double> outRef(6001), outFast(6001);
    SegmentProfileReport(v.data(), n, params, outRef.data(), 2000, nullptr, EScanKernel::Reference);
    CSegmenter segmenter;
    for (const double budget : {0.0, 8.0}) {
        segmenter.certifiedSearch.cellBudgetPerValue = budget;
        segmenter.certifiedSearch.cellBudgetBase = budget;
        SegmentProfileReport(segmenter, v.data(), n, params, outFast.data(), 2000, nullptr,
                             EScanKernel::Fast);
        ASSERT_EQ(outRef[0], outFast[0]) << "budget " << budget;
        for (int i = 0; i < 1 + 3 * static_cast<int>(outRef[0]); ++i)
            ASSERT_EQ(Bits(outRef[static_cast<size_t>(i)]), Bits(outFast[static_cast<size_t>(i)]))
                << "budget " << budget << " entry " << i;
        if (budget == 0.0) {
            // Only ranges where nothing reaches the threshold at all are
            // still decided.
            EXPECT_GT(segmenter.certifiedSearch.undecided, 4u);
        } else {
            EXPECT_GT(segmenter.certifiedSearch.certified, 4u);
        }
    }
}

TEST(CertifiedSearch, ThresholdZeroOnWholeNumbersNeedsNoScan) {
    // A table of 0, 1 and missing values whose noise estimate is 0: long runs
    // of zeros (where the reference walks every pair of positions), single
    // ones of equal scores, and a gain of ones with zeros in it. Every range
    // is decided without the scans, and the segments are the reference's.
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> d(0, 99);
    std::vector<double> v(3000, 0.0);
    for (size_t i = 1000; i < v.size(); ++i)
        v[i] = d(rng) < 2 ? 1.0 : 0.0;
    AddStep(v, 2000, 2400, 1.0);
    for (int i = 2003; i < 2400; i += 11)
        v[static_cast<size_t>(i)] = 0.0;
    for (int i = 5; i < 3000; i += 97)
        v[static_cast<size_t>(i)] = kMissingValue;
    ExpectSameSegments(v, 8.0, 0.0, 0.1, "threshold 0");
    CSegmenter segmenter;
    std::vector<CInterval> segments;
    const SSegmentParams params{8.0, 0.0, 0.1};
    SegmentProfileReport(segmenter, v.data(), static_cast<int>(v.size()), params, segments, 2000,
                         nullptr, EScanKernel::Fast);
    EXPECT_GT(segmenter.certifiedSearch.certified, 50u);
    EXPECT_EQ(segmenter.certifiedSearch.undecided, 0u);
}

TEST(CertifiedSearch, ExactSumsAreExactWhereTheySaySo) {
    // Whether the scans' sums are exact: whole multiples of one power of two,
    // small enough. Where they say so, every t(j) = prefixSum[j] - j * level
    // computed in doubles equals the sum in whole multiples of the quantum.
    struct SExactCase {
        const char* name;
        std::vector<double> values;
        double level;
        bool exact;
    };
    const double tiny = std::ldexp(1.0, -1074);
    const std::vector<SExactCase> table = {
        {"whole numbers, level 0", {0, 1, 2, -3, 1}, 0.0, true},
        {"whole numbers, level a half", {0, 1, 2, -3, 1}, 0.5, true},
        {"whole numbers, level a third", {0, 1, 2, -3, 1}, 1.0 / 3.0, false},
        {"eighths, level an eighth", {0.125, -0.75, 3.5}, 0.125, true},
        {"tenths", {0.1, 0.2}, 0.0, false},
        {"zeros, any dyadic level", {0.0, -0.0, 0.0}, -0.25, true},
        {"zeros, level 0", {0.0, 0.0}, 0.0, true},
        {"the least subnormal", {tiny, -tiny, tiny}, 0.0, true},
        {"too large for exact sums", {std::ldexp(1.0, 52), 1.0}, 0.0, false},
        {"large, still exact", {std::ldexp(1.0, 40), 1.0, -3.0}, 0.0, true},
        {"a large level", {1.0, 2.0}, std::ldexp(1.0, 50), false},
        {"not finite", {1.0, std::numeric_limits<double>::infinity()}, 0.0, false},
        {"a level not finite", {1.0}, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const SExactCase& c : table) {
        CExactSums sums;
        sums.Reset(c.values.data(), static_cast<int>(c.values.size()));
        EXPECT_EQ(sums.Exact(c.level), c.exact) << c.name;
    }
    // Random dyadic profiles: the sums in doubles against whole numbers.
    std::mt19937 rng(8);
    for (int trial = 0; trial < 200; ++trial) {
        const int shift = static_cast<int>(rng() % 40) - 20; // quantum 2^-shift
        const int n = 1 + static_cast<int>(rng() % 500);
        const long long most = 1LL << (rng() % 40);
        std::uniform_int_distribution<long long> whole(-most, most);
        std::vector<long long> m(static_cast<size_t>(n));
        std::vector<double> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            m[static_cast<size_t>(i)] = whole(rng);
            v[static_cast<size_t>(i)] =
                std::ldexp(static_cast<double>(m[static_cast<size_t>(i)]), -shift);
        }
        const long long levelWhole = whole(rng);
        const double level = std::ldexp(static_cast<double>(levelWhole), -shift);
        CExactSums sums;
        sums.Reset(v.data(), n);
        if (!sums.Exact(level))
            continue;
        double ps = 0.0;
        long long exactPs = 0;
        for (int j = 0; j < n; ++j) {
            ps = ps + v[static_cast<size_t>(j)];
            exactPs += m[static_cast<size_t>(j)];
            const double t = ps - j * level;
            ASSERT_EQ(t, std::ldexp(static_cast<double>(exactPs - j * levelWhole), -shift))
                << "trial " << trial << " position " << j;
        }
    }
}

TEST(CertifiedSearch, BestSingleDeviationIsTheScansFirstBest) {
    // The best single deviation of a range and its first position, from the
    // tree of block extremes, against the single-position pass of the
    // scans: equal values, zeros of both signs, and levels so large that
    // different values round to the same deviation.
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> pick(-4, 4);
    std::vector<double> v(700);
    for (double& x : v) {
        const int k = pick(rng);
        x = k == 0 ? (rng() % 2 == 0 ? 0.0 : -0.0) : k * 0.375 + (k == 4 ? 1e-13 : 0.0);
    }
    CRangeExtremes extremes;
    extremes.Reset(v.data(), static_cast<int>(v.size()));
    std::uniform_int_distribution<int> pos(0, static_cast<int>(v.size()));
    const double levels[] = {0.0, 0.375, -1.1, 3e3, 1e5, -1e16};
    for (int q = 0; q < 3000; ++q) {
        int a = pos(rng);
        int b = pos(rng);
        if (a > b)
            std::swap(a, b);
        if (a == b)
            continue;
        const double level = levels[q % 6];
        for (const int sign : {1, -1}) {
            double best = -std::numeric_limits<double>::infinity();
            int at = -1;
            for (int i = a; i < b; ++i) {
                const double dev = sign > 0 ? v[static_cast<size_t>(i)] - level
                                            : -v[static_cast<size_t>(i)] - -level;
                if (dev > best) {
                    best = dev;
                    at = i;
                }
            }
            double dev;
            int where;
            extremes.BestDeviation(a, b, level, sign, &dev, &where);
            ASSERT_EQ(dev, best) << a << ".." << b << " level " << level << " sign " << sign;
            ASSERT_EQ(where, at) << a << ".." << b << " level " << level << " sign " << sign;
        }
    }
}

TEST(CertifiedSearch, ItemLevelsAreTheScannersBitForBit) {
    // The level of a found interval as the winning scanner gives it, over
    // every range of a profile whose prefix sums return to zero (where the
    // loss scanner's sums may hold a zero of the other sign).
    const std::vector<double> v = {1.0, -1.0, 0.0, -0.0, 2.0,  -2.0, -0.0, -0.0,
                                   0.5, -0.5, 3.0, -3.0, 0.25, -0.0, -0.25};
    const int n = static_cast<int>(v.size());
    SHarness h(v, 1.0);
    for (int first = 0; first < n; ++first)
        for (int last = first; last < n; ++last) {
            EXPECT_EQ(Bits(h.search.ItemLevel(first, last, true)),
                      Bits(h.refGain.RangeMean(first, last)))
                << first << ".." << last;
            EXPECT_EQ(Bits(h.search.ItemLevel(first, last, false)),
                      Bits(-h.refLoss.RangeMean(first, last)))
                << first << ".." << last;
        }
}

TEST(CertifiedSearch, JumpOvershootBoundHoldsAtEveryJump) {
    // The lemma on the jump rule in floating point: every end that JumpStep
    // steps over scores at most H plus JumpOvershootBound (with phi from the
    // state). States near the tangency of the score and the bar, where the
    // root's roundings matter most, and random ones; the scores of the
    // skipped ends in long double.
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double threshold = 1e-3;
    const int maxStep = 1 << 20;
    int checked = 0;
    double worst = 0.0; // the largest overshoot seen, in units of the bound
    for (int trial = 0; trial < 200000; ++trial) {
        const int n = 1 + static_cast<int>(std::exp(unit(rng) * std::log(1e6)));
        const double H = std::exp(std::log(threshold) + unit(rng) * std::log(1e6));
        const double sqn = std::sqrt(static_cast<double>(n));
        double S;
        double A;
        std::vector<int> ks;
        if (trial % 3 == 0) {
            // A root just at an integer k0: whether the computed root
            // reaches k0 is up to its roundings.
            const int k0 = 1 + static_cast<int>(unit(rng) * 300.0);
            A = H / sqn * std::exp(unit(rng) * 6.0 - 3.0);
            S = H * std::sqrt(static_cast<double>(n) + k0) - k0 * A;
            S = S * (1.0 + (unit(rng) - 0.5) * 0x1p-48);
            ks = {k0};
        } else if (trial % 3 == 1) {
            // Near the tangency: S close to H sqrt n, A close to H / (2 sqrt n).
            S = H * sqn * (1.0 - std::pow(10.0, -16.0 * unit(rng)));
            A = H / (2.0 * sqn) * (1.0 + (unit(rng) - 0.5) * std::pow(10.0, -12.0 * unit(rng)));
        } else {
            S = H * sqn * (2.0 * unit(rng) - 1.0);
            A = H / sqn * std::exp((unit(rng) - 0.5) * 12.0);
        }
        if (!(S / std::sqrt(static_cast<double>(n)) <= H))
            continue; // the scan's bar is never below its current score
        const int step = JumpStep(S, A, H, n, maxStep);
        if (step <= 1)
            continue;
        if (ks.empty())
            ks = {1, step / 2, step - 1};
        for (int k : ks) {
            if (k >= step)
                continue;
            const long double Y = static_cast<long double>(S) + static_cast<long double>(k) * A;
            const long double G = Y / std::sqrt(static_cast<long double>(n) + k);
            const double lam2 = A * std::sqrt(static_cast<double>(n) + k);
            const double lam3 = std::fabs(S) / sqn;
            const double bound = JumpOvershootBound(H, lam2 * lam2 + lam3 * lam3, threshold);
            const long double over = G - static_cast<long double>(H);
            ASSERT_LE(over, static_cast<long double>(bound))
                << "n " << n << " H " << H << " S " << S << " A " << A << " k " << k;
            worst = std::max(worst, static_cast<double>(over / bound));
            ++checked;
        }
    }
    EXPECT_GT(checked, 100000);
    // The roundings do show: some skipped ends lie above the bar.
    EXPECT_GT(worst, 0.0);
}

} // namespace
