#include "analysis/Summary.h"
#include "analysis/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "tests/support/LoadedTable.h"

namespace {

// Nine probes in two chromosome runs: chromosome 1 at 10 .. 60 (51 positions)
// and chromosome 2 at 100 .. 300 (201 positions), 252 covered positions.
const char* const kTwoRuns = "pID\tName\tChr\tPos\tA\tB\n"
                             "p1\tp1\t1\t10\t0.1\t-0.5\n"
                             "p2\tp2\t1\t20\t0.9\t-0.4\n"
                             "p3\tp3\t1\t30\t1.1\tNA\n"
                             "p4\tp4\t1\t40\t-0.1\t-0.6\n"
                             "p5\tp5\t1\t50\t-1.2\t-0.5\n"
                             "p6\tp6\t1\t60\t-0.8\t-0.5\n"
                             "p7\tp7\t2\t100\t1.0\t-0.5\n"
                             "p8\tp8\t2\t200\t1.2\t-0.5\n"
                             "p9\tp9\t2\t300\t2.0\t-0.5\n";

std::shared_ptr<CProbeTable> Load(const CTempDir& dir, const std::string& text) {
    WriteFile(dir.Path("in.txt"), text);
    auto t = std::make_shared<CLoadedTable>();
    EXPECT_TRUE(t->Load(dir.Path("in.txt")));
    return t;
}

// The levels of data: the given levels per sample, 0 for the samples and
// probes left out.
std::unique_ptr<CLevelTable> Levels(const std::shared_ptr<CProbeTable>& data,
                                    const std::vector<std::vector<float>>& levels) {
    auto t = std::make_unique<CLevelTable>(data);
    for (size_t s = 0; s < levels.size(); ++s)
        for (size_t i = 0; i < levels[s].size(); ++i)
            t->SampleLevels(static_cast<int>(s))[i] = levels[s][i];
    return t;
}

TEST(Summary, SegmentsAndFractions) {
    CTempDir dir;
    auto data = Load(dir, kTwoRuns);
    // A: a gain and a loss on chromosome 1, two gains of different levels on
    // chromosome 2. B: one loss level over both runs, which is still two
    // segments because a segment never crosses a chromosome run.
    auto levels = Levels(data, {{0, 1, 1, 0, -1, -1, 1, 1, 2},
                                {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f}});
    const std::vector<SSampleSummary> sums = SummarizeSamples(*levels, 8.0f);
    ASSERT_EQ(sums.size(), 2u);

    const SSampleSummary& a = sums[0];
    EXPECT_EQ(a.sample, 1);
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.noise, EstimateNoise(*data, 0));
    EXPECT_GT(a.noise, 0.0f);
    EXPECT_EQ(a.scoreThreshold, 8.0 * static_cast<double>(EstimateNoise(*data, 0)));
    EXPECT_EQ(a.gainSegments, 3);
    EXPECT_EQ(a.lossSegments, 1);
    EXPECT_DOUBLE_EQ(a.gainProbeFraction, 5.0 / 9.0);
    EXPECT_DOUBLE_EQ(a.lossProbeFraction, 2.0 / 9.0);
    // Gains: 20..30 (11), 100..200 (101), 300 (1); loss: 50..60 (11).
    EXPECT_DOUBLE_EQ(a.gainPositionFraction, 113.0 / 252.0);
    EXPECT_DOUBLE_EQ(a.lossPositionFraction, 11.0 / 252.0);

    const SSampleSummary& b = sums[1];
    EXPECT_EQ(b.sample, 2);
    EXPECT_EQ(b.name, "B");
    EXPECT_EQ(b.gainSegments, 0);
    EXPECT_EQ(b.lossSegments, 2);
    EXPECT_DOUBLE_EQ(b.lossProbeFraction, 1.0);
    EXPECT_DOUBLE_EQ(b.lossPositionFraction, 1.0);
    EXPECT_EQ(b.gainProbeFraction, 0.0);
    EXPECT_EQ(b.gainPositionFraction, 0.0);
}

TEST(Summary, AllZeroAndEmptyTables) {
    CTempDir dir;
    auto data = Load(dir, kTwoRuns);
    // A new level table holds 0 everywhere.
    const std::vector<SSampleSummary> flat = SummarizeSamples(*Levels(data, {}), 8.0f);
    for (const SSampleSummary& s : flat) {
        EXPECT_EQ(s.gainSegments + s.lossSegments, 0);
        EXPECT_EQ(s.gainProbeFraction + s.lossProbeFraction, 0.0);
        EXPECT_EQ(s.gainPositionFraction + s.lossPositionFraction, 0.0);
    }
    EXPECT_EQ(flat.size(), 2u);

    // A header alone: every sample listed, no division by zero.
    auto empty = Load(dir, "pID\tName\tChr\tPos\tA\n");
    const std::vector<SSampleSummary> none = SummarizeSamples(*Levels(empty, {}), 8.0f);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].noise, 0.0f);
    EXPECT_EQ(none[0].gainProbeFraction, 0.0);
    EXPECT_EQ(none[0].gainPositionFraction, 0.0);
}

TEST(Summary, FileAndTable) {
    CTempDir dir;
    std::vector<SSampleSummary> sums(2);
    sums[0] = {1, "tumour 1", 0.25f, 2.0, 3, 1, 0.5, 0.125, 0.75, 0.0625};
    sums[1] = {2, "B", 0.0f, 0.0, 0, 0, 0.0, 0.0, 0.0, 0.0};
    const std::string path = dir.Path("x.summary.txt");
    std::string reason;
    ASSERT_TRUE(WriteSummaryFile(path, sums, &reason)) << reason;
    EXPECT_EQ(ReadFile(path),
              std::string(kSummaryHeader) +
                  "\n"
                  "1\ttumour 1\t0.250000\t2.000000\t3\t1\t0.500000\t0.125000\t0.750000\t0.062500\n"
                  "2\tB\t0.000000\t0.000000\t0\t0\t0.000000\t0.000000\t0.000000\t0.000000\n");
    EXPECT_EQ(std::string(kSummaryHeader).substr(0, 12), "Sample\tName\t");

    EXPECT_FALSE(WriteSummaryFile(dir.Path("missing/x.summary.txt"), sums, &reason));
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;

    const std::string table = FormatSummaryTable(sums);
    EXPECT_NE(table.find("tumour 1"), std::string::npos);
    EXPECT_NE(table.find("50.00%"), std::string::npos);
    EXPECT_NE(table.find("6.25%"), std::string::npos);
    // A heading line and one line per sample, aligned to one width.
    const size_t first = table.find('\n');
    const size_t second = table.find('\n', first + 1);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
    EXPECT_EQ(table.substr(0, first).find("Loss positions") + 14, first);
    EXPECT_EQ(second - first - 1, first);
}

} // namespace
