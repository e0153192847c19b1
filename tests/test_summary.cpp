#include "analysis/Noise.h"
#include "analysis/Summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "analysis/CalculateRun.h"
#include "cli/CliMain.h"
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

// The summary as it was made before runs kept their segments: a walk over
// the levels of each chromosome run, a segment being a maximal stretch of
// equal level. The reference the summaries made from a run's segments must
// equal.
std::vector<SSampleSummary> LevelWalkSummaries(const CLevelTable& levels, float threshold,
                                               const std::vector<float>& noise) {
    const CProbeTable& data = levels.Probes();
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(data);
    std::int64_t covered = 0;
    for (const SChromosomeRun& run : runs)
        if (run.last >= run.first)
            covered += static_cast<std::int64_t>(data.EndPosition(static_cast<size_t>(run.last))) -
                       data.m_probes[static_cast<size_t>(run.first)]->m_nPos + 1;
    std::vector<SSampleSummary> out;
    for (int s = 0; s < levels.m_nSamples; ++s) {
        SSampleSummary sum;
        sum.sample = s + 1;
        sum.name = data.m_sampleNames[static_cast<size_t>(s)];
        sum.noise = noise[static_cast<size_t>(s)];
        sum.scoreThreshold = static_cast<double>(threshold) * static_cast<double>(sum.noise);
        std::int64_t probes[2] = {0, 0}, positions[2] = {0, 0};
        const float* l = levels.SampleLevels(s);
        for (const SChromosomeRun& run : runs) {
            for (int first = run.first; first <= run.last;) {
                int last = first;
                while (last < run.last && l[last + 1] == l[first])
                    ++last;
                const std::int64_t span =
                    static_cast<std::int64_t>(data.EndPosition(static_cast<size_t>(last))) -
                    data.m_probes[static_cast<size_t>(first)]->m_nPos + 1;
                if (l[first] > 0.0f || l[first] < 0.0f) {
                    const int k = l[first] > 0.0f ? 0 : 1;
                    ++(k == 0 ? sum.gainSegments : sum.lossSegments);
                    probes[k] += last - first + 1;
                    positions[k] += span;
                }
                first = last + 1;
            }
        }
        if (data.m_nProbes > 0) {
            sum.gainProbeFraction = static_cast<double>(probes[0]) / data.m_nProbes;
            sum.lossProbeFraction = static_cast<double>(probes[1]) / data.m_nProbes;
        }
        if (covered > 0) {
            sum.gainPositionFraction = static_cast<double>(positions[0]) / covered;
            sum.lossPositionFraction = static_cast<double>(positions[1]) / covered;
        }
        out.push_back(sum);
    }
    return out;
}

// The summary file's numbers of every sample, to the bit.
void ExpectSameNumbers(const std::vector<SSampleSummary>& got,
                       const std::vector<SSampleSummary>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t s = 0; s < got.size(); ++s) {
        EXPECT_EQ(got[s].sample, want[s].sample) << what;
        EXPECT_EQ(got[s].name, want[s].name) << what;
        for (const SSummaryNumber& number : kSummaryNumbers) {
            const double a = number.value(got[s]);
            const double b = number.value(want[s]);
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)))
                << what << ": sample " << s + 1 << " " << number.key << " " << a << " != " << b;
        }
    }
}

// A random table of 1 .. 4 samples on 1 .. 4 chromosomes (some of one probe),
// with a few values missing and values from a short list, so that
// neighbouring segments of equal level are common. bins: QDNAseq bins, whose
// ends make a segment's span differ from its probes' positions; else a
// Levelmap table.
std::string RandomTable(std::mt19937& rng, bool bins) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int samples = pick(1, 4);
    const char* const values[] = {"-1", "-0.5", "0", "0", "0.5", "1", "1", "2"};
    std::string text = bins ? "feature\tchromosome\tstart\tend" : "pID\tName\tChr\tPos";
    for (int s = 0; s < samples; ++s)
        text += "\tS" + std::to_string(s + 1);
    text += "\n";
    const int chromosomes = pick(1, 4);
    int id = 0;
    for (int c = 1; c <= chromosomes; ++c) {
        const int probes = pick(0, 3) == 0 ? 1 : pick(2, 40);
        int pos = pick(1, 100);
        for (int p = 0; p < probes; ++p, ++id) {
            const int end = pos + pick(0, 30);
            const std::string chr = std::to_string(c);
            text += bins ? chr + ":" + std::to_string(pos) + "-" + std::to_string(end) + "\t" +
                               chr + "\t" + std::to_string(pos) + "\t" + std::to_string(end)
                         : "p" + std::to_string(id) + "\tp" + std::to_string(id) + "\t" + chr +
                               "\t" + std::to_string(pos);
            for (int s = 0; s < samples; ++s)
                text +=
                    std::string("\t") + (pick(0, 6) == 0 ? (bins ? "" : "NA") : values[pick(0, 7)]);
            text += "\n";
            pos = end + pick(1, 50);
        }
    }
    return text;
}

// Summaries from segments given by hand: every chromosome run tiled by
// segments whose levels come from a short list (equal neighbours, levels of
// different doubles but one float, levels that are not a number), some runs
// cut short (their last probes at level 0, as a run leaves them). The
// levels made from the segments as the run makes them, walked, give the same
// summaries.
TEST(SummaryFromSegments, EqualsTheLevelWalkOnSegmentsGivenByHand) {
    std::mt19937 rng(20261218);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const double tiny = std::ldexp(1.0, -40); // 1 + tiny is 1 as a float
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double levels[] = {0.0, -0.0, 1.0, 1.0 + tiny, -0.5, -0.5, 2.0, 1e-60, nan};
    for (int round = 0; round < 60; ++round) {
        CTempDir dir;
        auto data = Load(dir, RandomTable(rng, round % 2 == 1));
        const std::vector<SChromosomeRun> runs = ChromosomeRuns(*data);
        std::vector<SRunSegment> segments;
        auto result = std::make_unique<CLevelTable>(data);
        for (int s = 0; s < data->m_nSamples; ++s) {
            float* l = result->SampleLevels(s);
            for (size_t r = 0; r < runs.size(); ++r) {
                const bool cut = pick(0, 4) == 0;
                for (int first = runs[r].first; first <= runs[r].last;) {
                    const int last = std::min(runs[r].last, first + pick(0, 5));
                    if (cut && last == runs[r].last && first > runs[r].first)
                        break; // the rest is left at 0
                    const double level = levels[pick(0, 8)];
                    segments.push_back({s, static_cast<int>(r), first, last, 0, level, 0.0});
                    std::fill(l + first, l + last + 1, static_cast<float>(level));
                    first = last + 1;
                }
            }
        }
        std::vector<float> noise;
        for (int s = 0; s < data->m_nSamples; ++s)
            noise.push_back(0.25f * static_cast<float>(s + 1));
        const std::string what = "round " + std::to_string(round);
        const std::vector<SSampleSummary> want = LevelWalkSummaries(*result, 3.0f, noise);
        ExpectSameNumbers(SummarizeSegments(*data, segments, 3.0f, noise), want, what);
        ExpectSameNumbers(SummarizeSamples(*result, 3.0f, &noise), want, what);
    }
}

// The summaries of real runs: random tables segmented with low thresholds
// (many segments, missing values between them), some runs cut at a few
// segments, on one to three threads. The run's summaries (made from its
// segments) equal the walk over its levels, and its summary file (the file
// the window and levelmap-cli --summary write) holds the walk's numbers.
TEST(SummaryFromSegments, RunSummariesEqualTheLevelWalk) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        CTempDir dir;
        WriteFile(dir.Path("in.txt"), RandomTable(rng, round % 3 == 2));
        auto data = std::make_shared<CLoadedTable>();
        ASSERT_TRUE(data->Load(dir.Path("in.txt")));
        SRunSettings settings = DefaultRunSettings();
        settings.threshold = 0.5f * static_cast<float>(pick(1, 6));
        settings.minDiff = pick(0, 1) == 0 ? 0.0f : 0.1f;
        settings.maxIntervals = pick(0, 3) == 0 ? pick(1, 3) : kDefaultMaxIntervals;
        settings.summary = true;
        CCalculateRun run;
        run.m_nJobs = pick(1, 3);
        std::unique_ptr<CLevelTable> result;
        const SOutputPaths paths = DeriveOutputPaths(dir.Path("in.txt"));
        ASSERT_EQ(run.Run(data, result, settings, paths), ERunOutcome::Done);
        const std::string what = "round " + std::to_string(round);
        std::vector<SSampleSummary> want =
            LevelWalkSummaries(*result, settings.threshold, run.m_noise);
        ExpectSameNumbers(run.m_summaries, want, what);
        // The file, byte for byte: the walk's numbers with the run's calls
        // and smoothing columns.
        for (size_t s = 0; s < want.size(); ++s) {
            SSampleSummary numbers = want[s];
            want[s] = run.m_summaries[s];
            want[s].noise = numbers.noise;
            want[s].scoreThreshold = numbers.scoreThreshold;
            want[s].gainSegments = numbers.gainSegments;
            want[s].lossSegments = numbers.lossSegments;
            want[s].gainProbeFraction = numbers.gainProbeFraction;
            want[s].lossProbeFraction = numbers.lossProbeFraction;
            want[s].gainPositionFraction = numbers.gainPositionFraction;
            want[s].lossPositionFraction = numbers.lossPositionFraction;
        }
        std::string reason;
        ASSERT_TRUE(WriteSummaryFile(dir.Path("want.txt"), want, &reason)) << reason;
        EXPECT_EQ(ReadFile(paths.summaryFile), ReadFile(dir.Path("want.txt"))) << what;
    }
}

// levelmap-cli prints the summary table after every run, with --summary or
// without (then from the run's segments alone): both equal the table of the
// walk over the levels of the same run.
TEST(SummaryFromSegments, CliTableEqualsTheLevelWalk) {
    std::mt19937 rng(11);
    auto printed = [](const std::vector<std::string>& args) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_TRUE(out != nullptr && err != nullptr);
        EXPECT_EQ(RunLevelmapCli(args, out, err), kExitDone);
        const std::string s = StreamText(out);
        std::fclose(out);
        std::fclose(err);
        return s;
    };
    for (int round = 0; round < 6; ++round) {
        CTempDir dir;
        const std::string input = dir.Path("in.txt");
        WriteFile(input, RandomTable(rng, round % 2 == 1));
        auto data = std::make_shared<CLoadedTable>();
        ASSERT_TRUE(data->Load(input));
        SRunSettings settings = DefaultRunSettings();
        settings.threshold = 1.0f;
        CCalculateRun run;
        std::unique_ptr<CLevelTable> result;
        ASSERT_EQ(run.Run(data, result, settings, SOutputPaths{}), ERunOutcome::Done);
        std::vector<SSampleSummary> want =
            LevelWalkSummaries(*result, settings.threshold, run.m_noise);
        AddOutlierCounts(want, run.m_outliers);
        const std::string table = FormatSummaryTable(want);
        EXPECT_EQ(printed({"--threshold", "1", input}), table) << "round " << round;
        EXPECT_EQ(printed({"--threshold", "1", "--summary", input}), table) << "round " << round;
    }
}

} // namespace
