// The fast interval scan against the reference scan: every query under the
// contract (score bits, begin and end whenever the reference reaches the
// threshold; below the threshold whenever it does not), the look-ahead bounds
// bit for bit, and whole profiles segment by segment.
#include "engine/FastIntervalScanner.h"
#include "engine/IntervalScanner.h"
#include "engine/Segmenter.h"

#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// One reference and one fast scanner over the same values and sign.
struct SPair {
    SPair(const std::vector<double>& v, int sign, double threshold, int minTableRange)
        : ref(v.data(), static_cast<int>(v.size()), MaxStep(static_cast<int>(v.size())), sign,
              threshold),
          fast(v.data(), static_cast<int>(v.size()), MaxStep(static_cast<int>(v.size())), sign,
               threshold) {
        fast.minTableRange = minTableRange;
        // Short scans check their bound too, so that ending early is tried
        // on these small profiles.
        fast.firstCheckLength = minTableRange < 64 ? 2 : 1024;
    }
    CIntervalScanner ref;
    CFastIntervalScanner fast;
};

// Runs one query on both and checks the contract. Returns true when the
// reference reached the threshold (the case where everything must agree).
bool CheckQuery(SPair& p, int start, int stop, double level, const std::string& what) {
    p.ref.begin = p.fast.begin = -5;
    p.ref.end = p.fast.end = -5;
    const double r = p.ref.FindBestInterval(start, stop, level);
    const double f = p.fast.FindBestInterval(start, stop, level);
    const double threshold = p.ref.scoreThreshold;
    if (r >= threshold) {
        EXPECT_EQ(Bits(f), Bits(r)) << what << " [" << start << "," << stop << ") level " << level
                                    << ": fast " << f << " reference " << r;
        EXPECT_EQ(p.fast.begin, p.ref.begin) << what << " [" << start << "," << stop << ")";
        EXPECT_EQ(p.fast.end, p.ref.end) << what << " [" << start << "," << stop << ")";
        return true;
    }
    EXPECT_FALSE(f >= threshold) << what << " [" << start << "," << stop << ") fast " << f
                                 << " reaches " << threshold << ", reference " << r;
    return false;
}

struct SProfileCase {
    std::string name;
    std::function<std::vector<double>(std::mt19937&)> make;
    std::vector<double> thresholds;
};

const std::vector<SProfileCase>& ProfileCases() {
    static const std::vector<SProfileCase> cases = {
        {"dyadic, many equal scores",
         [](std::mt19937& rng) {
             std::uniform_int_distribution<int> d(-3, 4);
             std::vector<double> v(300);
             for (double& x : v)
                 x = d(rng) / 8.0;
             return v;
         },
         {0.0, 0.25, 1.0, 2.5}},
        {"noise with a wide gain and a focal loss",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 2000, 0.2);
             AddStep(v, 500, 1400, 0.5);
             AddStep(v, 1700, 1760, -1.2);
             AddStep(v, 900, 940, 1.0);
             return v;
         },
         {1.6, 0.8}},
        {"noise before a large gain (each start beats the one before)",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 700, 0.05);
             AddStep(v, 600, 699, 20.0);
             return v;
         },
         {1.0, 0.0}},
        {"near 1e30",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 400, 0.2, 1e30);
             AddStep(v, 100, 220, 0.6e30);
             return v;
         },
         {1.6e30, 0.0}},
        {"near 1e-30",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 400, 0.2, 1e-30);
             AddStep(v, 100, 220, 0.6e-30);
             return v;
         },
         {1.6e-30, 0.0}},
        {"sums that cross the single-precision limit",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 400, 0.2, 3e37);
             AddStep(v, 100, 220, 0.6 * 3e37);
             return v;
         },
         {1.6 * 3e37, 0.0}},
        {"values below the normal single-precision range",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 400, 0.2, 1e-41);
             AddStep(v, 100, 220, 0.6e-41);
             return v;
         },
         {1.6e-41, 0.0}},
        {"mixed magnitudes whose sums round",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 500, 0.3);
             std::uniform_int_distribution<int> pick(0, 9);
             for (double& x : v)
                 if (pick(rng) == 0)
                     x *= 1e16;
             AddStep(v, 200, 260, 1e17);
             return v;
         },
         {1.6, 1e15}},
        {"level shift far from zero",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 600, 0.2);
             for (double& x : v)
                 x += 1000.0;
             AddStep(v, 100, 300, 0.7);
             return v;
         },
         {1.6}},
        {"huge values near the double limit",
         [](std::mt19937& rng) {
             std::vector<double> v = Noise(rng, 200, 0.2);
             v[50] = 1e308;
             v[51] = 1e308;
             v[120] = -1.7e308;
             return v;
         },
         {1.6}},
        {"a run of equal values",
         [](std::mt19937&) { return std::vector<double>(300, 0.75); },
         {0.0, 1.0}},
        {"one value", [](std::mt19937&) { return std::vector<double>{0.5}; }, {0.0, 0.5, 1.0}},
        // Whole numbers (exact sums): a side without a positive deviation
        // scores 0 everywhere. Tenths against their own value (half of the
        // later ones): deviations of 0 whose sums round to scores of either
        // sign.
        {"zeros with single ones",
         [](std::mt19937& rng) {
             std::uniform_int_distribution<int> d(0, 29);
             std::vector<double> v(600);
             for (double& x : v)
                 x = d(rng) == 0 ? 1.0 : 0.0;
             return v;
         },
         {0.0, 1.0}},
        {"runs of tenths",
         [](std::mt19937&) {
             std::vector<double> v(300, 0.1);
             v.resize(400, 0.2);
             return v;
         },
         {0.0}},
    };
    return cases;
}

TEST(FastScanner, EveryQueryMeetsTheReference) {
    std::mt19937 rng(2026);
    int agreed = 0;
    int below = 0;
    std::uint64_t skipped = 0;
    std::uint64_t ended = 0;
    std::uint64_t farBlocks = 0;
    for (const SProfileCase& pc : ProfileCases()) {
        const std::vector<double> v = pc.make(rng);
        const int n = static_cast<int>(v.size());
        for (const double threshold : pc.thresholds) {
            for (const int sign : {+1, -1}) {
                // A low table size makes even short ranges take the skipping path.
                for (const int minRange : {1, 64}) {
                    SPair p(v, sign, threshold, minRange);
                    const std::string what = pc.name + " thr " + std::to_string(threshold) +
                                             " sign " + std::to_string(sign);
                    // The whole range at level 0, then random ranges against
                    // 0, the range's own mean (as nested searches do) and a
                    // random level, in an order that also jumps between the
                    // cached level tables.
                    (CheckQuery(p, 0, n, 0.0, what) ? agreed : below)++;
                    for (int q = 0; q < 40; ++q) {
                        int a, b;
                        double level;
                        const auto mean = [&](int x, int y) { return p.ref.RangeMean(x, y); };
                        if (RandomQuery(rng, v, q, sign, mean, &a, &b, &level))
                            (CheckQuery(p, a, b, level, what) ? agreed : below)++;
                    }
                    skipped += p.fast.skippedStarts;
                    ended += p.fast.endedEarly;
                    farBlocks += p.fast.farBlocks;
                    EXPECT_LE(p.fast.evaluated, p.ref.evaluated) << what;
                }
            }
        }
    }
    EXPECT_GT(agreed, 300);
    EXPECT_GT(below, 50);
    // Every way of leaving scores out did run.
    EXPECT_GT(skipped, 10000u);
    EXPECT_GT(ended, 1000u);
    EXPECT_GT(farBlocks, 500u);
}

TEST(FastScanner, TiesAtTheBarAndExhaustiveSearchMeet) {
    // Dyadic values make every sum exact, so an exhaustive search gives the
    // true maximum bit for bit; using it as the threshold puts a tie exactly
    // on the bar. Exhaustive search, reference and fast scan meet in one table.
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> d(-2, 3);
    int ties = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const int n = 20 + trial;
        std::vector<double> v(static_cast<size_t>(n));
        for (double& x : v)
            x = d(rng) / 4.0;
        const double level = (trial % 3) / 8.0;
        double best = 0.0;
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = i; j < n; ++j) {
                s += v[static_cast<size_t>(j)] - level;
                best = std::max(best, s / std::sqrt(static_cast<double>(j - i + 1)));
            }
        }
        for (const double threshold : {best, std::nextafter(best, 0.0), best * (1 - 1e-9), 0.0}) {
            SPair p(v, +1, threshold, 1);
            // At the bar itself the reference may step over the tied
            // maximum (its jumps pass only intervals that score no more than
            // the bar); the fast scan must then stay below the bar as well.
            if (CheckQuery(p, 0, n, level, "tie trial " + std::to_string(trial)))
                ++ties;
            // The reference's jumps are exact up to the rounding of the jump
            // length: a maximum a few units in the last place above the bar
            // may be stepped over. A clear margin must find it.
            if (threshold < best * (1 - 1e-10)) {
                EXPECT_EQ(p.ref.FindBestInterval(0, n, level), best)
                    << "trial " << trial << " threshold " << threshold;
                EXPECT_EQ(p.fast.FindBestInterval(0, n, level), best);
            }
        }
    }
    EXPECT_GT(ties, 450);
}

TEST(FastScanner, LookAheadBoundsAreBitIdentical) {
    std::mt19937 rng(5);
    const std::vector<int> sizes = {0, 1, 2, 7, 8, 9, 17, 64, 65, 100, 1000, 4097};
    for (const int n : sizes) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<double> v = Noise(rng, n, kind == 1 ? 1e-30 : 0.3);
            if (kind == 2 && n > 3) {
                v[static_cast<size_t>(n / 2)] = 1e308;
                v[static_cast<size_t>(n / 2 + 1)] = 1e308; // sums overflow to infinity
                v[static_cast<size_t>(n / 3)] = -std::numeric_limits<double>::infinity();
            }
            if (kind == 3)
                for (size_t i = 0; i < v.size(); ++i)
                    v[i] = (i % 5 == 0) ? 0.0099999997 : -0.0099999997; // hugging the floor
            const int step = MaxStep(n);
            CIntervalScanner gain(v.data(), n, step, +1, 1.0);
            CIntervalScanner loss(v.data(), n, step, -1, 1.0);
            std::vector<double> g(static_cast<size_t>(n)), l(static_cast<size_t>(n));
            FillLookAheads(v.data(), n, step < 1 ? 1 : step, g.data(), l.data());
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(Bits(g[static_cast<size_t>(i)]),
                          Bits(gain.lookAhead[static_cast<size_t>(i)]))
                    << "gain n " << n << " kind " << kind << " i " << i;
                ASSERT_EQ(Bits(l[static_cast<size_t>(i)]),
                          Bits(loss.lookAhead[static_cast<size_t>(i)]))
                    << "loss n " << n << " kind " << kind << " i " << i;
            }
            CFastIntervalScanner single(v.data(), n, step, -1, 1.0);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(Bits(single.LookAhead(i)), Bits(loss.lookAhead[static_cast<size_t>(i)]));
            // Filled block by block on demand, in a scattered order, by the
            // scanners that share a cache: the same bits on both sides.
            CLookAheadCache cache;
            cache.Reset(v.data(), n, step);
            CFastIntervalScanner lazyGain(v.data(), n, step, +1, 1.0, &cache);
            CFastIntervalScanner lazyLoss(v.data(), n, step, -1, 1.0, &cache);
            for (int k = 0; k < n; ++k) {
                const int i = static_cast<int>((static_cast<long long>(k) * 7919) % n);
                ASSERT_EQ(Bits(lazyLoss.LookAhead(i)), Bits(l[static_cast<size_t>(i)]))
                    << "lazy loss n " << n << " kind " << kind << " i " << i;
                ASSERT_EQ(Bits(lazyGain.LookAhead(i)), Bits(g[static_cast<size_t>(i)]))
                    << "lazy gain n " << n << " kind " << kind << " i " << i;
            }
        }
    }
}

TEST(FastScanner, WholeProfilesSegmentIdentically) {
    std::mt19937 rng(31);
    for (const SProfileCase& pc : ProfileCases()) {
        const std::vector<double> v = pc.make(rng);
        for (const double threshold : pc.thresholds)
            ExpectSameSegments(v, 1.0, threshold, 0.1, pc.name);
    }
    // Realistic profiles with missing values, several noise levels and
    // nested aberrations, at the usual threshold factor and at 0.
    for (int trial = 0; trial < 12; ++trial) {
        const int n = 500 + 400 * trial;
        std::vector<double> v = Noise(rng, n, 0.1 + 0.05 * (trial % 4));
        std::uniform_int_distribution<int> pos(0, n - 1);
        for (int k = 0; k < 4; ++k) {
            int a = pos(rng);
            int b = pos(rng);
            if (a > b)
                std::swap(a, b);
            AddStep(v, a, b, (k % 2 ? -1 : 1) * (0.3 + 0.4 * k));
        }
        for (int k = 0; k < n / 50; ++k)
            v[static_cast<size_t>(pos(rng))] = kMissingValue;
        const double noise = 0.1 + 0.05 * (trial % 4);
        ExpectSameSegments(v, 8.0, noise, 0.1, "realistic " + std::to_string(trial));
        ExpectSameSegments(v, 4.0, noise, 0.05, "realistic low " + std::to_string(trial));
        if (trial < 3)
            ExpectSameSegments(v, 0.0, noise, 0.1, "threshold 0 " + std::to_string(trial), 300);
    }
    ExpectSameSegments(std::vector<double>(50, kMissingValue), 8.0, 0.2, 0.1, "all missing");
}

TEST(FastScanner, AReusedSegmenterGivesWhatAFreshOneGives) {
    // A run keeps one segmenter per thread and hands it profile after
    // profile: longer and shorter ones, with missing values, a single value,
    // none, and a change of kernel. Nothing of an earlier profile (arrays,
    // level tables, filled look-ahead blocks) may leak into a later result.
    std::mt19937 rng(404);
    std::vector<std::vector<double>> profiles;
    for (const int n : {3000, 700, 5000, 1, 0, 64, 2500, 4999}) {
        std::vector<double> v = Noise(rng, n, 0.2);
        if (n > 100) {
            AddStep(v, n / 5, n / 2, 0.6);
            AddStep(v, n / 3, n / 3 + 40, -1.1);
            for (int k = 0; k < n / 40; ++k)
                v[static_cast<size_t>((k * 7919) % n)] = kMissingValue;
        }
        profiles.push_back(std::move(v));
    }
    CSegmenter reused;
    constexpr int kCap = 2000;
    for (int round = 0; round < 2; ++round) {
        for (size_t p = 0; p < profiles.size(); ++p) {
            const std::vector<double>& v = profiles[p];
            const int n = static_cast<int>(v.size());
            const SSegmentParams params{8.0, 0.2, 0.1};
            // The second round alternates the kernels on the kept segmenter.
            const EScanKernel kernel =
                round == 1 && p % 2 == 1 ? EScanKernel::Reference : EScanKernel::Fast;
            std::vector<double> outFresh(1 + 3 * kCap), outReused(outFresh.size());
            std::vector<double> levFresh(v.size(), 0.0), levReused(v.size(), 0.0);
            const SSegmentReport a =
                SegmentProfileReport(v.data(), n, params, outFresh.data(), kCap, levFresh.data(),
                                     EScanKernel::Reference);
            const SSegmentReport b = SegmentProfileReport(
                reused, v.data(), n, params, outReused.data(), kCap, levReused.data(), kernel);
            const std::string what = "round " + std::to_string(round) + " profile " +
                                     std::to_string(p) + " (" + std::to_string(n) + " values)";
            ASSERT_EQ(a.segmentCount, b.segmentCount) << what;
            for (int i = 0; i < 1 + 3 * a.segmentCount; ++i)
                ASSERT_EQ(Bits(outFresh[static_cast<size_t>(i)]),
                          Bits(outReused[static_cast<size_t>(i)]))
                    << what << " result entry " << i;
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(Bits(levFresh[i]), Bits(levReused[i])) << what << " level " << i;
        }
    }
}

} // namespace
