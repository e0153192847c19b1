#include "engine/FastIntervalScanner.h"
#include "engine/IntervalScanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct SExhaustive {
    double best = 0.0; // the largest score, or 0.0 when none is above 0
    int begin = -1;
    int end = -1;
    int ties = 0; // how many intervals share the largest score
};

// Scores every (i, j) of start .. stop-1 directly. Callers use values and
// levels that are multiples of 1/8, so every sum is exact and the scores are
// bit-identical to the scanner's however the sums are formed.
SExhaustive Exhaustive(const std::vector<double>& v, int sign, int start, int stop, double level) {
    SExhaustive r;
    double best = -1.0e300;
    for (int i = start; i < stop; ++i) {
        double s = 0.0;
        for (int j = i; j < stop; ++j) {
            s += sign * v[static_cast<size_t>(j)] - level;
            const double score = s / std::sqrt(static_cast<double>(j - i + 1));
            if (score > best) {
                best = score;
                r.begin = i;
                r.end = j;
                r.ties = 1;
            } else if (score == best) {
                ++r.ties;
            }
        }
    }
    r.best = best;
    return r;
}

TEST(IntervalScanner, AgreesWithExhaustiveSearchOnRandomRanges) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> lengthDist(1, 40);
    std::uniform_int_distribution<int> valueDist(-16, 16);
    std::uniform_int_distribution<int> levelDist(-4, 4);
    std::uniform_int_distribution<int> signDist(0, 1);
    const double thresholds[] = {0.0, 0.25, 1.0, 2.0, 3.5};
    int checkedScores = 0;
    int checkedPositions = 0;
    int tiesSeen = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int count = lengthDist(rng);
        std::vector<double> v(static_cast<size_t>(count));
        // Few distinct values (multiples of 1/8, often repeated) give many
        // exact ties between intervals.
        const int spread = 1 + trial % 16;
        for (double& x : v)
            x = (valueDist(rng) % (spread + 1)) / 8.0;
        const int sign = signDist(rng) ? 1 : -1;
        const double threshold = thresholds[trial % 5];
        const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(count)));
        CIntervalScanner scanner(v.data(), count, maxStep, sign, threshold);
        // The fast scan joins the table: it must give what the reference
        // gives whenever that reaches the threshold, and stay below it
        // otherwise. Every range takes its skipping path.
        CFastIntervalScanner fast(v.data(), count, maxStep, sign, threshold);
        fast.minTableRange = 1;

        std::uniform_int_distribution<int> posDist(0, count);
        int start = posDist(rng);
        int stop = posDist(rng);
        if (start > stop)
            std::swap(start, stop);
        if (start == stop)
            continue;
        const double level = levelDist(rng) / 8.0;
        const double got = scanner.FindBestInterval(start, stop, level);
        const SExhaustive want = Exhaustive(v, sign, start, stop, level);
        const double fastGot = fast.FindBestInterval(start, stop, level);
        if (got >= threshold) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fastGot), std::bit_cast<std::uint64_t>(got))
                << "trial " << trial;
            ASSERT_EQ(fast.begin, scanner.begin) << "trial " << trial;
            ASSERT_EQ(fast.end, scanner.end) << "trial " << trial;
        } else {
            ASSERT_LT(fastGot, threshold) << "trial " << trial;
        }
        if (want.best > threshold) {
            ASSERT_EQ(got, want.best) << "trial " << trial;
            ++checkedScores;
            if (want.ties == 1) {
                ASSERT_EQ(scanner.begin, want.begin) << "trial " << trial;
                ASSERT_EQ(scanner.end, want.end) << "trial " << trial;
                ++checkedPositions;
            } else {
                ++tiesSeen;
                // Among exact ties the jumps decide which one is named, but it
                // must be one of them, inside the range.
                ASSERT_GE(scanner.begin, start);
                ASSERT_LE(scanner.begin, scanner.end);
                ASSERT_LT(scanner.end, stop);
                double s = 0.0;
                for (int p = scanner.begin; p <= scanner.end; ++p)
                    s += sign * v[static_cast<size_t>(p)] - level;
                ASSERT_EQ(s / std::sqrt(scanner.end - scanner.begin + 1.0), want.best);
            }
        } else {
            ASSERT_LE(got, std::max(threshold, want.best > 0 ? want.best : 0.0));
        }
    }
    EXPECT_GT(checkedScores, 5000);
    EXPECT_GT(checkedPositions, 3000);
    EXPECT_GT(tiesSeen, 100);
}

TEST(IntervalScanner, LookAheadFloorAndBounds) {
    const std::vector<double> v = {-1.0, 0.5, 3.0, -2.0, -3.0};
    CIntervalScanner s(v.data(), 5, 2, +1, 0.0);
    const double floor = 0.009999999776482582;
    ASSERT_EQ(s.lookAhead.size(), 5u);
    EXPECT_EQ(s.lookAhead[0], 1.75); // mean of 0.5 and 3.0
    EXPECT_EQ(s.lookAhead[1], 3.0);
    EXPECT_EQ(s.lookAhead[2], floor); // -2 and -2.5 lie below the floor
    EXPECT_EQ(s.lookAhead[3], floor);
    EXPECT_EQ(s.lookAhead[4], floor); // the last position keeps the floor
    EXPECT_EQ(s.prefixSum[4], -2.5);
    EXPECT_EQ(s.sqrtTable[4], 2.0);
    EXPECT_EQ(s.RangeMean(0, 1), -0.25);
    EXPECT_EQ(s.RangeMean(1, 2), 1.75);
}

TEST(IntervalScanner, SingleAndDegenerateRanges) {
    struct SCase {
        std::vector<double> values;
        int sign;
        double level;
        double score;
        int begin;
        int end;
    };
    const SCase cases[] = {
        {{0.7}, +1, 0.2, 0.7 - 0.2, 0, 0},           // one positive deviation
        {{0.2}, +1, 0.5, 0.0, 0, 0},                 // negative: still named
        {{1.0, 1.0, 1.0}, +1, 1.0, 0.0, 0, 0},       // all equal the level
        {{-3.0, -1.0, -1.0}, +1, 0.0, 0.0, 1, 1},    // least negative, first of equals
        {{1.0, 4.0, 4.0, 0.0}, -1, -5.0, 5.5, 0, 3}, // loss scanner: sum(5 - v) / sqrt(n)
    };
    for (const SCase& c : cases) {
        const int n = static_cast<int>(c.values.size());
        CIntervalScanner s(c.values.data(), n, static_cast<int>(std::sqrt(n)), c.sign, 0.0);
        s.begin = -7;
        s.end = -7;
        EXPECT_DOUBLE_EQ(s.FindBestInterval(0, n, c.level), c.score);
        EXPECT_EQ(s.begin, c.begin);
        EXPECT_EQ(s.end, c.end);
    }
}

TEST(IntervalScanner, EmptyRangeOrHopelessDeviationsLeaveBeginEnd) {
    const std::vector<double> v = {1.0, 2.0};
    CIntervalScanner s(v.data(), 2, 1, +1, 0.0);
    s.begin = 42;
    s.end = 43;
    EXPECT_EQ(s.FindBestInterval(1, 1, 0.0), 0.0);
    EXPECT_EQ(s.begin, 42);
    EXPECT_EQ(s.FindBestInterval(0, 2, 500.0), 0.0); // deviations below -100
    EXPECT_EQ(s.begin, 42);
    EXPECT_EQ(s.end, 43);
}

} // namespace
