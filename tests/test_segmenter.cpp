#include "engine/Segmenter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double M = kMissingValue;

struct SSeg {
    int begin;
    int end;
    double level;
};

struct SRun {
    std::vector<SSeg> segments;
    std::vector<double> levels;
    SSegmentReport report;
};

SRun Segment(const std::vector<double>& values, double factor, double noise, double minDiff,
             int maxIntervals = 2000) {
    const int n = static_cast<int>(values.size());
    const SSegmentParams params{factor, noise, minDiff};
    // One guard element past the room the engine is given.
    std::vector<double> out(1 + 3 * static_cast<size_t>(maxIntervals) + 1, 12345.0);
    SRun run;
    run.levels.assign(values.size(), 0.0);
    run.report =
        SegmentProfileReport(values.data(), n, params, out.data(), maxIntervals, run.levels.data());
    EXPECT_EQ(out.back(), 12345.0) << "wrote past the result array";
    const int k = static_cast<int>(out[0]);
    EXPECT_EQ(k, run.report.segmentCount);
    for (int i = 0; i < k; ++i)
        run.segments.push_back(
            {static_cast<int>(out[1 + 3 * i]), static_cast<int>(out[2 + 3 * i]), out[3 + 3 * i]});
    return run;
}

std::vector<double> Repeat(double v, int n) {
    return std::vector<double>(static_cast<size_t>(n), v);
}

std::vector<double> Concat(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct SExample {
    std::string name;
    std::vector<double> values;
    double factor, noise, minDiff;
    std::vector<SSeg> expected;
};

TEST(Segmenter, WorkedExamples) {
    const std::vector<SExample> examples = {
        {"ten zeros", Repeat(0.0, 10), 8, 0.1, 0.1, {{0, 9, 0.0}}},
        {"all missing", Repeat(M, 5), 8, 0.1, 0.1, {{0, 4, 0.0}}},
        {"single probe", {2.0}, 8, 0.1, 0.1, {{0, 0, 2.0}}},
        {"below minDiff", Repeat(0.05, 10), 1, 0.1, 0.1, {{0, 9, 0.0}}},
        {"above minDiff", Repeat(0.05, 10), 1, 0.1, 0.04, {{0, 9, 0.05}}},
        {"missing inside",
         {0, 0, 1, M, 1, 1, 0, 0},
         1,
         1,
         0.1,
         {{0, 1, 0.0}, {2, 5, 1.0}, {6, 7, 0.0}}},
        {"missing beside", {M, 1, 1, M, 0}, 1, 1, 0.1, {{0, 0, 0.0}, {1, 2, 1.0}, {3, 4, 0.0}}},
        {"tie to the loss", {1, -1}, 1, 0.5, 0.1, {{0, 0, 1.0}, {1, 1, -1.0}}},
        {"peak first",
         {0, 1, 1, 3, 3, 1, 1, 0},
         1,
         1,
         0.1,
         {{0, 0, 0.0}, {1, 2, 1.0}, {3, 4, 3.0}, {5, 6, 1.0}, {7, 7, 0.0}}},
        {"nested",
         Concat({{0, 0}, Repeat(1, 6), {2, 2}, Repeat(1, 6), {0, 0}}),
         1,
         1,
         0.1,
         {{0, 1, 0.0}, {2, 7, 1.0}, {8, 9, 2.0}, {10, 15, 1.0}, {16, 17, 0.0}}},
        {"dropped parent",
         Concat({Repeat(0.0, 5), Repeat(0.08, 100), Repeat(0.35, 6), Repeat(0.08, 100),
                 Repeat(0.0, 5)}),
         1,
         0.2,
         0.1,
         {{0, 104, 0.0}, {105, 110, 0.35}, {111, 215, 0.0}}},
    };
    for (const SExample& ex : examples) {
        SCOPED_TRACE(ex.name);
        const SRun run = Segment(ex.values, ex.factor, ex.noise, ex.minDiff);
        ASSERT_EQ(run.segments.size(), ex.expected.size());
        for (size_t i = 0; i < ex.expected.size(); ++i) {
            EXPECT_EQ(run.segments[i].begin, ex.expected[i].begin) << "segment " << i;
            EXPECT_EQ(run.segments[i].end, ex.expected[i].end) << "segment " << i;
            EXPECT_NEAR(run.segments[i].level, ex.expected[i].level, 1e-12) << "segment " << i;
            // Every position, missing ones included, takes its segment's level.
            for (int p = ex.expected[i].begin; p <= ex.expected[i].end; ++p)
                EXPECT_EQ(run.levels[static_cast<size_t>(p)], run.segments[i].level);
        }
        EXPECT_FALSE(run.report.storeFull);
        EXPECT_FALSE(run.report.segmentsCut);
    }
}

TEST(Segmenter, EmptyProfileWritesOnlyTheCount) {
    std::vector<double> out = {7.0, 7.0, 7.0, 7.0};
    const SSegmentParams params{8, 0.1, 0.1};
    const int n = 0;
    const int cap = 1;
    SegmentProfile(nullptr, &n, params, out.data(), &cap, nullptr);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 7.0);
}

TEST(Segmenter, LevelsLeftAloneWhenFirstIsMinusOne) {
    const std::vector<double> values = {0, 0, 1, M, 1, 1, 0, 0};
    std::vector<double> levels(values.size(), 5.0);
    levels[0] = -1.0;
    std::vector<double> out(1 + 3 * 10);
    const SSegmentParams params{1, 1, 0.1};
    const int n = 8;
    const int cap = 10;
    SegmentProfile(values.data(), &n, params, out.data(), &cap, levels.data());
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(levels[0], -1.0);
    EXPECT_EQ(levels[3], 5.0);
}

TEST(Segmenter, SegmentsCoverTheProfileInOrder) {
    std::vector<double> values;
    for (int i = 0; i < 3000; ++i) {
        const double base = (i / 300) % 3 == 1 ? 0.8 : ((i / 300) % 3 == 2 ? -0.6 : 0.0);
        values.push_back(i % 97 == 5 ? M : base + ((i * 7919) % 13 - 6) * 0.03);
    }
    const SRun run = Segment(values, 4, 0.1, 0.1);
    ASSERT_FALSE(run.segments.empty());
    int next = 0;
    for (const SSeg& s : run.segments) {
        EXPECT_EQ(s.begin, next);
        EXPECT_LE(s.begin, s.end);
        next = s.end + 1;
    }
    EXPECT_EQ(next, 3000);
}

TEST(Segmenter, ZeroThresholdOrZeroNoiseFindsEachStepOnce) {
    // A score of 0 never passes, so with a threshold of 0 (a threshold factor
    // of 0, or a noise estimate of 0) an interval is not found again inside
    // itself: each step is found once and the store does not fill with
    // copies of it.
    const std::vector<double> stepped =
        Concat({Repeat(0.0, 5), Repeat(1.0, 5), Repeat(0.0, 5), Repeat(-0.5, 5), Repeat(0.0, 5)});
    const std::vector<SSeg> want = {
        {0, 4, 0.0}, {5, 9, 1.0}, {10, 14, 0.0}, {15, 19, -0.5}, {20, 24, 0.0}};
    struct SCase {
        const char* name;
        double factor;
        double noise;
    };
    for (const SCase& c : {SCase{"threshold factor 0", 0.0, 0.2}, SCase{"noise 0", 8.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        const SRun run = Segment(stepped, c.factor, c.noise, 0.1);
        EXPECT_FALSE(run.report.storeFull);
        ASSERT_EQ(run.segments.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(run.segments[i].begin, want[i].begin) << "segment " << i;
            EXPECT_EQ(run.segments[i].end, want[i].end) << "segment " << i;
            EXPECT_EQ(run.segments[i].level, want[i].level) << "segment " << i;
        }
    }
    // An ordinary threshold is unchanged by that rule.
    const SRun ordinary = Segment(stepped, 1.0, 0.5, 0.1);
    EXPECT_EQ(ordinary.segments.size(), want.size());
}

TEST(Segmenter, ZeroThresholdFillsTheStoreAndEndsNormally) {
    // With a threshold of 0 every single probe of an alternating profile is an
    // interval of its own: the store fills at its capacity and the remaining
    // search ends quietly.
    std::vector<double> values(2000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 2 == 0 ? 1.0 : -1.0;
    const SRun run = Segment(values, 0.0, 0.2, 0.1, 100);
    EXPECT_TRUE(run.report.storeFull);
    EXPECT_GT(run.report.segmentCount, 0);
    EXPECT_LE(run.report.segmentCount, 100);
    int next = 0;
    for (const SSeg& s : run.segments) {
        EXPECT_EQ(s.begin, next);
        next = s.end + 1;
    }
}

TEST(Segmenter, SegmentsCutAtMaxIntervals) {
    // Five isolated peaks make eleven segments; with room for four the engine
    // stops appending at four and says so.
    std::vector<double> values;
    for (int p = 0; p < 5; ++p) {
        values.insert(values.end(), {0, 0, 0});
        values.push_back(5.0);
    }
    values.insert(values.end(), {0, 0, 0});
    const SRun full = Segment(values, 1, 1, 0.1);
    EXPECT_EQ(full.segments.size(), 11u);
    EXPECT_FALSE(full.report.segmentsCut);

    const SRun cut = Segment(values, 1, 1, 0.1, 4);
    ASSERT_EQ(cut.segments.size(), 4u);
    EXPECT_TRUE(cut.report.segmentsCut);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cut.segments[i].begin, full.segments[i].begin);
        EXPECT_EQ(cut.segments[i].end, full.segments[i].end);
    }
}

TEST(Segmenter, ALargeCapCostsOnlyWhatIsFound) {
    // The records form takes no room for maxIntervals: a cap of INT_MAX
    // would take some 50 GB for the item store alone if it were sized by it.
    // Both forms agree with the result array of an ordinary cap, also on a
    // segmenter reused after a larger profile.
    std::vector<double> values;
    for (int p = 0; p < 40; ++p)
        values.insert(values.end(), {0, 0, p % 3 == 0 ? -4.0 : 4.0, 0});
    const SRun expected = Segment(values, 1, 1, 0.1);
    CSegmenter segmenter;
    std::vector<CInterval> segments;
    const SSegmentParams params{1, 1, 0.1};
    for (const int n : {static_cast<int>(values.size()), 20}) {
        const std::vector<double> profile(values.begin(), values.begin() + n);
        const SRun want = Segment(profile, 1, 1, 0.1);
        std::vector<double> levels(profile.size(), 0.0);
        const SSegmentReport report =
            SegmentProfileReport(segmenter, profile.data(), n, params, segments,
                                 std::numeric_limits<int>::max(), levels.data());
        EXPECT_FALSE(report.storeFull || report.segmentsCut);
        ASSERT_EQ(segments.size(), want.segments.size()) << n;
        EXPECT_EQ(report.segmentCount, static_cast<int>(want.segments.size()));
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].begin, want.segments[i].begin);
            EXPECT_EQ(segments[i].end, want.segments[i].end);
            EXPECT_EQ(segments[i].level, want.segments[i].level);
        }
        EXPECT_EQ(levels, want.levels);
        EXPECT_LT(segmenter.items.capacity(), 1000u);
    }
    EXPECT_GT(expected.segments.size(), 80u);
}

TEST(Segmenter, DeepNestingNeedsNoCallStack) {
    // A staircase of ever higher plateaus, each nested inside the one below:
    // with a large capacity the nesting is thousands of levels deep.
    std::vector<double> values;
    const int steps = 3000;
    for (int s = 0; s < steps; ++s)
        values.push_back(s);
    for (int s = steps - 1; s >= 0; --s)
        values.push_back(s);
    const SRun run = Segment(values, 0.0, 1.0, 0.5, 200000);
    EXPECT_GT(run.report.segmentCount, 0);
    int next = 0;
    for (const SSeg& s : run.segments) {
        EXPECT_EQ(s.begin, next);
        next = s.end + 1;
    }
    EXPECT_EQ(next, 2 * steps);
}

} // namespace
