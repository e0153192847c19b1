#include "analysis/CalculateRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "bench/TableGenerator.h"
#include "data/ProbeTable.h"

namespace {

// Runs the Calculate run on a table given as text and keeps what it said.
struct SRunResult {
    ERunOutcome outcome = ERunOutcome::Failed;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::unique_ptr<CProbeTable> result;
    std::string intervals;
    std::string steps;
};

SRunResult RunOn(const CProbeTable* table, const SRunSettings& settings,
                 const std::string& intervalPath, const std::string& stepPath, int jobs = 1) {
    SRunResult r;
    CCalculateRun run;
    run.m_nJobs = jobs;
    run.m_onStatus = [&](const std::string& s) { r.statuses.push_back(s); };
    run.m_onError = [&](const std::string& s) { r.errors.push_back(s); };
    run.m_onWarning = [&](const std::string& s) { r.warnings.push_back(s); };
    r.outcome = run.Run(table, r.result, settings, intervalPath, stepPath);
    // (/dev/full reads as endless zeros.)
    if (intervalPath.rfind("/dev/", 0) != 0)
        r.intervals = ReadFile(intervalPath);
    if (stepPath.rfind("/dev/", 0) != 0)
        r.steps = ReadFile(stepPath);
    return r;
}

std::unique_ptr<CProbeTable> Load(const CTempDir& dir, const std::string& text) {
    WriteFile(dir.Path("in.txt"), text);
    auto t = std::make_unique<CProbeTable>();
    EXPECT_TRUE(t->Load(dir.Path("in.txt")));
    return t;
}

SRunSettings Settings(float threshold, float minDiff, int penetrance) {
    SRunSettings s;
    s.threshold = threshold;
    s.minDiff = minDiff;
    s.penetrance = penetrance;
    return s;
}

// Two mirrored samples: missing values inside and next to intervals, and
// chromosome 1 in two stretches of the table. The noise of both samples is
// 1 / (1.35 * sqrt 2) (quartiles 0 and 1 of twelve differences).
const char* const kMirrored = "pID\tName\tChr\tPos\tS1\tS2\n"
                              "a\ta\t1\t10\t0\t0\n"
                              "b\tb\t1\t20\t0\t0\n"
                              "c\tc\t1\t30\t1\t-1\n"
                              "d\td\t1\t40\tNA\tNA\n"
                              "e\te\t1\t50\t1\t-1\n"
                              "f\tf\t1\t60\t1\t-1\n"
                              "g\tg\t1\t70\t0\t0\n"
                              "h\th\t1\t80\t0\t0\n"
                              "k\tk\t2\t5\tNA\tNA\n"
                              "l\tl\t2\t15\t1\t-1\n"
                              "m\tm\t2\t25\t1\t-1\n"
                              "n\tn\t2\t35\tNA\tNA\n"
                              "o\to\t2\t45\t0\t0\n"
                              "i\ti\t1\t90\t2\t-2\n"
                              "j\tj\t1\t100\t2\t-2\n";

TEST(CalculateRun, MissingValuesStretchesAndPenetrance) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SRunResult r = RunOn(table.get(), Settings(1.0f, 0.1f, 1), dir.Path("in.intrvl.txt"),
                               dir.Path("in.step.txt"));
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.intervals, "Sample\tChr\tBeg\tEnd\tProbes\tLevel\n"
                           "1\t1\t30\t60\t4\t1.000000\n"
                           "1\t2\t15\t25\t2\t1.000000\n"
                           "1\t1\t90\t100\t2\t2.000000\n"
                           "2\t1\t30\t60\t4\t-1.000000\n"
                           "2\t2\t15\t25\t2\t-1.000000\n"
                           "2\t1\t90\t100\t2\t-2.000000\n");
    EXPECT_EQ(r.steps, "pID\tName\tChr\tPos\tS1\tS2\t#Amp\t#Del\n"
                       "a\ta\t1\t10\t0.000000\t0.000000\t0\t0\n"
                       "b\tb\t1\t20\t0.000000\t0.000000\t0\t0\n"
                       "c\tc\t1\t30\t1.000000\t-1.000000\t1\t1\n"
                       "d\td\t1\t40\t1.000000\t-1.000000\t1\t1\n"
                       "e\te\t1\t50\t1.000000\t-1.000000\t1\t1\n"
                       "f\tf\t1\t60\t1.000000\t-1.000000\t1\t1\n"
                       "g\tg\t1\t70\t0.000000\t0.000000\t0\t0\n"
                       "h\th\t1\t80\t0.000000\t0.000000\t0\t0\n"
                       "k\tk\t2\t5\t0.000000\t0.000000\t0\t0\n"
                       "l\tl\t2\t15\t1.000000\t-1.000000\t1\t1\n"
                       "m\tm\t2\t25\t1.000000\t-1.000000\t1\t1\n"
                       "n\tn\t2\t35\t0.000000\t0.000000\t0\t0\n"
                       "o\to\t2\t45\t0.000000\t0.000000\t0\t0\n"
                       "i\ti\t1\t90\t2.000000\t-2.000000\t1\t1\n"
                       "j\tj\t1\t100\t2.000000\t-2.000000\t1\t1\n");
    EXPECT_EQ(r.statuses.front(), "Processing: Sample 1 Chr 1");
    EXPECT_EQ(r.statuses.size(), 2u * 3u + 2u);
    EXPECT_EQ(r.statuses[r.statuses.size() - 2], "Saving levelmaps...");
    EXPECT_EQ(r.statuses.back(), "Done");
    // The result table holds the levels; the flags stay as loaded.
    EXPECT_EQ(r.result->m_probes[3]->m_values[0], 1.0f);
    EXPECT_EQ(r.result->m_probes[3]->m_valid[0], 0);
    // The loaded table is only read.
    EXPECT_EQ(table->m_probes[2]->m_values[0], 1.0f);
    EXPECT_EQ(table->m_probes[0]->m_values[1], 0.0f);
}

TEST(CalculateRun, PenetranceOff) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SRunResult r =
        RunOn(table.get(), Settings(1.0f, 0.1f, 0), dir.Path("i.txt"), dir.Path("s.txt"));
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_EQ(r.steps.substr(0, r.steps.find('\n')), "pID\tName\tChr\tPos\tS1\tS2");
    EXPECT_NE(r.steps.find("c\tc\t1\t30\t1.000000\t-1.000000\n"), std::string::npos);
}

TEST(CalculateRun, FirstProbeNotOnChromosomeOne) {
    CTempDir dir;
    auto table = Load(dir, "h\th\th\th\tS\n"
                           "p1\tp1\t3\t100\t1\n"
                           "p2\tp2\t3\t200\t1\n"
                           "p3\tp3\t3\t300\t0\n"
                           "p4\tp4\t4\t400\t0\n");
    const SRunResult r =
        RunOn(table.get(), Settings(1.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_EQ(r.intervals, "Sample\tChr\tBeg\tEnd\tProbes\tLevel\n"
                           "1\t3\t100\t200\t2\t1.000000\n");
    EXPECT_EQ(r.statuses, (std::vector<std::string>{
                              "Processing: Sample 1 Chr 1", "Processing: Sample 1 Chr 3",
                              "Processing: Sample 1 Chr 4", "Saving levelmaps...", "Done"}));
}

TEST(CalculateRun, MeasuredMinusThousandIsMissingToTheEngine) {
    CTempDir dir;
    auto table = Load(dir, "h\th\th\th\tS\n"
                           "a\ta\t1\t10\t0\n"
                           "b\tb\t1\t20\t0\n"
                           "c\tc\t1\t30\t1\n"
                           "d\td\t1\t40\t-1000.0\n"
                           "e\te\t1\t50\t1\n"
                           "f\tf\t1\t60\t1\n"
                           "g\tg\t1\t70\t0\n"
                           "h\th\t1\t80\t0\n");
    const SRunResult r =
        RunOn(table.get(), Settings(1.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_EQ(r.intervals, "Sample\tChr\tBeg\tEnd\tProbes\tLevel\n"
                           "1\t1\t30\t60\t4\t1.000000\n");
    EXPECT_NE(r.steps.find("d\td\t1\t40\t1.000000\t1\t0\n"), std::string::npos);
    EXPECT_EQ(r.result->m_probes[3]->m_valid[0], 1);
}

TEST(CalculateRun, HeaderWithoutProbes) {
    CTempDir dir;
    auto table = Load(dir, "pID\tName\tChr\tPos\tA\tB\n");
    const SRunResult r =
        RunOn(table.get(), Settings(8.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_EQ(r.intervals, "Sample\tChr\tBeg\tEnd\tProbes\tLevel\n");
    EXPECT_EQ(r.steps, "pID\tName\tChr\tPos\tA\tB\t#Amp\t#Del\n");
    EXPECT_EQ(r.statuses,
              (std::vector<std::string>{"Processing: Sample 1 Chr 1", "Processing: Sample 2 Chr 1",
                                        "Saving levelmaps...", "Done"}));
}

TEST(CalculateRun, Failures) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const std::string okInterval = dir.Path("ok.intrvl.txt");
    const std::string okStep = dir.Path("ok.step.txt");
    const std::string noFolder = dir.Path("missing/folder/x.txt");
    {
        // No loaded table: nothing touched, the result table left alone.
        SRunResult r;
        CCalculateRun run;
        run.m_onError = [&](const std::string& s) { r.errors.push_back(s); };
        auto keep = std::make_unique<CProbeTable>();
        CProbeTable* before = keep.get();
        EXPECT_EQ(run.Run(nullptr, keep, Settings(8, 0.1f, 1), okInterval, okStep),
                  ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Data not loaded"});
        EXPECT_EQ(keep.get(), before);
        EXPECT_FALSE(std::filesystem::exists(okInterval));
    }
    {
        const SRunResult r = RunOn(table.get(), Settings(1, 0.1f, 1), noFolder, okStep);
        EXPECT_EQ(r.outcome, ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file"});
        EXPECT_FALSE(std::filesystem::exists(okStep));
        // The result table is the fresh copy, unsegmented.
        ASSERT_TRUE(r.result);
        EXPECT_EQ(r.result->m_probes[2]->m_values[1], -1.0f);
        EXPECT_EQ(r.result->m_probes[3]->m_values[1], 0.0f);
    }
    {
        // The step file's folder is checked before the computation too, and
        // the interval file is not published without it.
        const SRunResult r = RunOn(table.get(), Settings(1, 0.1f, 1), okInterval, noFolder);
        EXPECT_EQ(r.outcome, ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file"});
        EXPECT_FALSE(std::filesystem::exists(okInterval));
        EXPECT_EQ(r.result->m_probes[3]->m_values[1], 0.0f);
        EXPECT_TRUE(r.statuses.empty());
    }
    for (const bool fullInterval : {true, false}) {
        // A write error (a full device) on either file is never "Done".
        const SRunResult r =
            RunOn(table.get(), Settings(1, 0.1f, 1), fullInterval ? "/dev/full" : okInterval,
                  fullInterval ? okStep : "/dev/full");
        EXPECT_EQ(r.outcome, ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Could not save data"});
        EXPECT_NE(r.statuses.back(), "Done");
    }
}

TEST(CalculateRun, CapacityWarnings) {
    // Threshold 0 on a zig-zag: every range yields an interval, so the store
    // of 2000 fills up; the user hears which sample and chromosome.
    CTempDir dir;
    std::string text = "h\th\th\th\tS\n";
    for (int i = 0; i < 6000; ++i)
        text += "p\tp\t5\t" + std::to_string(i) + (i % 2 ? "\t1\n" : "\t-1\n");
    auto table = Load(dir, text);
    const SRunResult r =
        RunOn(table.get(), Settings(0.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
    EXPECT_EQ(r.outcome, ERunOutcome::Done);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0].rfind("Sample 1 Chr 5: ", 0), 0u) << r.warnings[0];
}

TEST(CalculateRun, ParallelRunsWriteTheSameBytes) {
    CTempDir dir;
    ASSERT_TRUE(WriteGeneratedTable(dir.Path("gen.txt"), 30000, 7, 99));
    CProbeTable table;
    ASSERT_TRUE(table.Load(dir.Path("gen.txt")));
    const SRunResult one = RunOn(&table, Settings(8, 0.1f, 1), dir.Path("1.i"), dir.Path("1.s"), 1);
    const SRunResult four =
        RunOn(&table, Settings(8, 0.1f, 1), dir.Path("4.i"), dir.Path("4.s"), 4);
    ASSERT_EQ(one.outcome, ERunOutcome::Done);
    ASSERT_EQ(four.outcome, ERunOutcome::Done);
    EXPECT_GT(std::count(one.intervals.begin(), one.intervals.end(), '\n'), 20);
    EXPECT_TRUE(one.intervals == four.intervals);
    EXPECT_TRUE(one.steps == four.steps);
    EXPECT_EQ(four.statuses.back(), "Done");
}

TEST(CalculateRun, RunningTwiceGivesTheSameFiles) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SRunResult a = RunOn(table.get(), Settings(1, 0.1f, 1), dir.Path("i"), dir.Path("s"));
    const SRunResult b = RunOn(table.get(), Settings(1, 0.1f, 1), dir.Path("i"), dir.Path("s"));
    EXPECT_EQ(a.intervals, b.intervals);
    EXPECT_EQ(a.steps, b.steps);
}

} // namespace
