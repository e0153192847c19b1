#include "analysis/CalculateRun.h"
#include "analysis/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "analysis/OutputPaths.h"
#include "bench/TableGenerator.h"
#include "data/FileSink.h"
#include "data/LevelTable.h"
#include "data/NumberFormat.h"
#include "data/OutputLock.h"
#include "data/ProbeTable.h"
#include "load/NumberReading.h"
#include "support/FailingSink.h"
#include "tests/support/LoadedTable.h"

namespace {

// Runs the Calculate run on a table given as text and keeps what it said.
struct SRunResult {
    ERunOutcome outcome = ERunOutcome::Failed;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::unique_ptr<CLevelTable> result;
    std::string intervals;
    std::string steps;
};

SRunResult RunOn(std::shared_ptr<const CLoadedTable> table, const SRunSettings& settings,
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

std::shared_ptr<CLoadedTable> Load(const CTempDir& dir, const std::string& text) {
    WriteFile(dir.Path("in.txt"), text);
    auto t = std::make_shared<CLoadedTable>();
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
// chromosome 1 in two stretches of the table. The noise of both samples is 0
// (quartiles 0 and 0 of the nine differences of measured values).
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
    const SRunResult r =
        RunOn(table, Settings(1.0f, 0.1f, 1), dir.Path("in.intrvl.txt"), dir.Path("in.step.txt"));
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
    // The result table holds the levels and shares the loaded table's probe
    // columns (no copy of them), flags included.
    EXPECT_EQ(r.result->Level(3, 0), 1.0f);
    EXPECT_EQ(r.result->Level(13, 1), -2.0f);
    EXPECT_EQ(&r.result->Probes(), table.get());
    EXPECT_EQ(r.result->Probes().m_probes[3]->m_valid[0], 0);
    // The loaded table is only read.
    EXPECT_EQ(table->m_probes[2]->m_values[0], 1.0f);
    EXPECT_EQ(table->m_probes[0]->m_values[1], 0.0f);
}

TEST(CalculateRun, PenetranceOff) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SRunResult r =
        RunOn(table, Settings(1.0f, 0.1f, 0), dir.Path("i.txt"), dir.Path("s.txt"));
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
        RunOn(table, Settings(1.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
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
        RunOn(table, Settings(1.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_EQ(r.intervals, "Sample\tChr\tBeg\tEnd\tProbes\tLevel\n"
                           "1\t1\t30\t60\t4\t1.000000\n");
    EXPECT_NE(r.steps.find("d\td\t1\t40\t1.000000\t1\t0\n"), std::string::npos);
    EXPECT_EQ(r.result->Probes().m_probes[3]->m_valid[0], 1);
}

TEST(CalculateRun, HeaderWithoutProbes) {
    CTempDir dir;
    auto table = Load(dir, "pID\tName\tChr\tPos\tA\tB\n");
    const SRunResult r =
        RunOn(table, Settings(8.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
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
        auto keep = std::make_unique<CLevelTable>(table);
        CLevelTable* before = keep.get();
        EXPECT_EQ(run.Run(nullptr, keep, Settings(8, 0.1f, 1), okInterval, okStep),
                  ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Data not loaded"});
        EXPECT_EQ(keep.get(), before);
        EXPECT_FALSE(std::filesystem::exists(okInterval));
    }
    {
        const SRunResult r = RunOn(table, Settings(1, 0.1f, 1), noFolder, okStep);
        EXPECT_EQ(r.outcome, ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file\n" + noFolder +
                                                     ": No such file or directory"});
        EXPECT_FALSE(std::filesystem::exists(okStep));
        // The result table is the fresh copy, unsegmented.
        ASSERT_TRUE(r.result);
        EXPECT_EQ(r.result->Level(2, 1), -1.0f);
        EXPECT_EQ(r.result->Level(3, 1), 0.0f);
    }
    {
        // The step file's folder is checked before the computation too, and
        // the interval file is not published without it.
        const SRunResult r = RunOn(table, Settings(1, 0.1f, 1), okInterval, noFolder);
        EXPECT_EQ(r.outcome, ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file\n" + noFolder +
                                                     ": No such file or directory"});
        EXPECT_FALSE(std::filesystem::exists(okInterval));
        EXPECT_EQ(r.result->Level(3, 1), 0.0f);
        EXPECT_TRUE(r.statuses.empty());
    }
}

// Runs kMirrored with an injected way to open the outputs and keeps what it
// said; the earlier files are read afterwards by the caller.
SRunResult
RunInjected(std::shared_ptr<const CLoadedTable> table, const SRunSettings& settings,
            const SOutputPaths& paths,
            std::function<std::unique_ptr<CByteSink>(const std::string&, std::string*)> opener,
            const std::string& inputFile = {}) {
    SRunResult r;
    CCalculateRun run;
    run.m_nJobs = 1;
    run.m_openOutput = std::move(opener);
    run.m_strInputFile = inputFile;
    run.m_onStatus = [&](const std::string& s) { r.statuses.push_back(s); };
    run.m_onError = [&](const std::string& s) { r.errors.push_back(s); };
    run.m_onWarning = [&](const std::string& s) { r.warnings.push_back(s); };
    r.outcome = run.Run(table, r.result, settings, paths);
    return r;
}

SOutputPaths PathsIn(const CTempDir& dir) {
    return DeriveOutputPaths(dir.Path("x.txt"));
}

// Writes recognisable earlier results to every output of paths.
void WriteEarlierFiles(const SOutputPaths& paths) {
    for (const std::string* p : {&paths.intervalFile, &paths.stepFile, &paths.segFile,
                                 &paths.markersFile, &paths.summaryFile})
        WriteFile(*p, "earlier " + *p + "\n");
}

void ExpectEarlierFiles(const SOutputPaths& paths) {
    for (const std::string* p : {&paths.intervalFile, &paths.stepFile, &paths.segFile,
                                 &paths.markersFile, &paths.summaryFile})
        EXPECT_EQ(ReadFile(*p), "earlier " + *p + "\n");
}

size_t FolderSize(const CTempDir& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Root()))
        ++n;
    return n;
}

TEST(CalculateRun, AFailedSaveKeepsEveryEarlierFile) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SOutputPaths paths = PathsIn(dir);
    SRunSettings all = Settings(1, 0.1f, 1);
    all.seg = true;
    all.markers = true;
    all.summary = true;
    // A full disk on any file (a few bytes in, or at the very first write),
    // a failure to make it durable, or a failed rename: never "Done", and no
    // file is published before every file was written.
    const struct {
        const std::string* path;
        size_t room;
        EFailAt at;
    } cases[] = {
        {&paths.intervalFile, 10, EFailAt::Write}, {&paths.stepFile, 0, EFailAt::Write},
        {&paths.stepFile, 100, EFailAt::Write},    {&paths.segFile, 10, EFailAt::Write},
        {&paths.summaryFile, 10, EFailAt::Write},  {&paths.markersFile, 10, EFailAt::Write},
        {&paths.intervalFile, 0, EFailAt::Finish}, {&paths.markersFile, 0, EFailAt::Finish},
        {&paths.summaryFile, 0, EFailAt::Finish},  {&paths.intervalFile, 0, EFailAt::Publish},
    };
    for (const auto& c : cases) {
        WriteEarlierFiles(paths);
        const size_t before = FolderSize(dir);
        const SRunResult r = RunInjected(table, all, paths, FailingOpener(*c.path, c.room, c.at));
        EXPECT_EQ(r.outcome, ERunOutcome::Failed) << *c.path;
        EXPECT_EQ(r.errors, std::vector<std::string>{"Could not save data\n" + *c.path +
                                                     ": injected failure"});
        ASSERT_FALSE(r.statuses.empty());
        EXPECT_EQ(r.statuses.back(), "Saving levelmaps...");
        ExpectEarlierFiles(paths);
        EXPECT_EQ(FolderSize(dir), before) << "a temporary file was left behind";
    }
    // A rename that fails after an earlier one succeeded cannot be undone:
    // the failing file itself stays as it was, and the run says so.
    WriteEarlierFiles(paths);
    const SRunResult late =
        RunInjected(table, all, paths, FailingOpener(paths.summaryFile, 0, EFailAt::Publish));
    EXPECT_EQ(late.outcome, ERunOutcome::Failed);
    EXPECT_EQ(ReadFile(paths.summaryFile), "earlier " + paths.summaryFile + "\n");

    // The same run without injected faults writes all five.
    const SRunResult ok = RunInjected(table, all, paths, nullptr);
    EXPECT_EQ(ok.outcome, ERunOutcome::Done);
    EXPECT_EQ(ReadFile(paths.intervalFile).rfind("Sample\tChr", 0), 0u);
    EXPECT_EQ(ReadFile(paths.segFile).rfind("ID\tchrom", 0), 0u);
    EXPECT_EQ(ReadFile(paths.markersFile).rfind("Marker Name\t", 0), 0u);
}

TEST(CalculateRun, RefusedOutputsFailBeforeTheComputation) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const std::string input = dir.Path("in.txt");
    const std::string inputBytes = ReadFile(input);
    SOutputPaths paths = PathsIn(dir);

    // An output that is the input file itself, through a symbolic link.
    WriteEarlierFiles(paths);
    std::filesystem::remove(paths.stepFile);
    std::filesystem::create_symlink(input, paths.stepFile);
    SRunResult r = RunInjected(table, Settings(1, 0.1f, 1), paths, nullptr, input);
    EXPECT_EQ(r.outcome, ERunOutcome::Failed);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file\n" + paths.stepFile +
                                                 ": this is the input file"});
    EXPECT_TRUE(r.statuses.empty());
    EXPECT_EQ(ReadFile(input), inputBytes);
    std::filesystem::remove(paths.stepFile);

    // A read-only earlier file (refused even for root, who could replace it).
    WriteEarlierFiles(paths);
    ASSERT_EQ(::chmod(paths.intervalFile.c_str(), 0444), 0);
    r = RunInjected(table, Settings(1, 0.1f, 1), paths, nullptr);
    EXPECT_EQ(r.outcome, ERunOutcome::Failed);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file\n" +
                                                 paths.intervalFile + ": the file is read-only"});
    EXPECT_TRUE(r.statuses.empty());
    ExpectEarlierFiles(paths);
    ASSERT_EQ(::chmod(paths.intervalFile.c_str(), 0644), 0);

    // An opener that cannot create the file: its reason is passed on.
    r = RunInjected(table, Settings(1, 0.1f, 1), paths,
                    [](const std::string&, std::string* reason) -> std::unique_ptr<CByteSink> {
                        *reason = "Read-only file system";
                        return nullptr;
                    });
    EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file\n" +
                                                 paths.intervalFile + ": Read-only file system"});
    ExpectEarlierFiles(paths);
}

// An output that is a folder, a FIFO or a device is refused in the output
// check, before anything waits or is computed; a standard stream named on
// purpose is written as before.
TEST(CalculateRun, OutputsThatAreNoFiles) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SOutputPaths paths = PathsIn(dir);
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string target; // what the step file is (a link to it, or itself)
        bool link;
        const char* reason; // null: written
    } cases[] = {
        {"folder", dir.Path("folder"), false, "the path is a folder"},
        {"FIFO", fifo, true, "the path is a pipe (FIFO) or socket, not a file"},
        {"device", "/dev/zero", true,
         "the path is a device, not a file (of the devices only /dev/stdout, /dev/stderr and "
         "/dev/null are written)"},
        {"null device on purpose", "/dev/null", true, nullptr},
        {"standard error on purpose", "/dev/stderr", true, nullptr},
    };
    for (const auto& c : cases) {
        WriteEarlierFiles(paths);
        std::filesystem::remove(paths.stepFile);
        if (c.link)
            std::filesystem::create_symlink(c.target, paths.stepFile);
        else
            std::filesystem::create_directory(paths.stepFile);
        const SRunResult r = RunInjected(table, Settings(1, 0.1f, 1), paths, nullptr);
        if (c.reason == nullptr) {
            EXPECT_EQ(r.outcome, ERunOutcome::Done) << c.name;
            EXPECT_TRUE(r.errors.empty()) << c.name;
            EXPECT_TRUE(std::filesystem::is_symlink(paths.stepFile)) << c.name;
            EXPECT_EQ(ReadFile(paths.intervalFile).rfind("Sample\tChr", 0), 0u) << c.name;
        } else {
            EXPECT_EQ(r.outcome, ERunOutcome::Failed) << c.name;
            EXPECT_EQ(r.errors, std::vector<std::string>{"Could not open output file\n" +
                                                         paths.stepFile + ": " + c.reason})
                << c.name;
            EXPECT_TRUE(r.statuses.empty()) << c.name;
            EXPECT_EQ(ReadFile(paths.intervalFile), "earlier " + paths.intervalFile + "\n");
        }
        std::filesystem::remove(paths.stepFile);
    }
}

// One run at a time on a set of outputs: while another holds their lock, a
// run fails at once and touches nothing; runs on other outputs go on. The
// lock file goes when the run ends.
TEST(CalculateRun, ARunOnOutputsInUseFailsAtOnce) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SOutputPaths paths = PathsIn(dir);
    const std::string lockPath = OutputLockPath(OutputStem(paths));
    EXPECT_EQ(lockPath, dir.Path(".x.levelmap.lock"));
    WriteEarlierFiles(paths);
    const size_t before = FolderSize(dir);
    {
        COutputLock other;
        std::string reason;
        ASSERT_EQ(other.Lock(lockPath, &reason), COutputLock::EResult::Locked) << reason;
        const SRunResult r = RunInjected(table, Settings(1, 0.1f, 1), paths, nullptr);
        EXPECT_EQ(r.outcome, ERunOutcome::Failed);
        EXPECT_EQ(r.errors, std::vector<std::string>{"another Levelmap run is writing " +
                                                     dir.Path("x") + ".*"});
        EXPECT_TRUE(r.statuses.empty());
        ExpectEarlierFiles(paths);
        EXPECT_EQ(FolderSize(dir), before + 1); // the lock file, nothing else
        const SOutputPaths elsewhere = DeriveOutputPaths(dir.Path("y.txt"));
        EXPECT_EQ(RunInjected(table, Settings(1, 0.1f, 1), elsewhere, nullptr).outcome,
                  ERunOutcome::Done);
    }
    EXPECT_FALSE(std::filesystem::exists(lockPath));
    const SRunResult r = RunInjected(table, Settings(1, 0.1f, 1), paths, nullptr);
    EXPECT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_FALSE(std::filesystem::exists(lockPath));
}

TEST(CalculateRun, AStoppedRunKeepsTheEarlierFiles) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SOutputPaths paths = PathsIn(dir);
    WriteEarlierFiles(paths);
    const size_t before = FolderSize(dir);
    CCalculateRun run;
    // One job: with more, another worker may report its first run before it
    // sees the stop.
    run.m_nJobs = 1;
    std::vector<std::string> statuses;
    run.m_onStatus = [&](const std::string& s) {
        statuses.push_back(s);
        run.RequestStop();
    };
    std::unique_ptr<CLevelTable> result;
    EXPECT_EQ(run.Run(table, result, Settings(1, 0.1f, 1), paths), ERunOutcome::Stopped);
    EXPECT_EQ(statuses, std::vector<std::string>{"Processing: Sample 1 Chr 1"});
    ExpectEarlierFiles(paths);
    EXPECT_EQ(FolderSize(dir), before);
    // The result holds the levels of the one chromosome run done (sample 1,
    // the first stretch of chromosome 1) and the loaded values elsewhere: d
    // is missing, loaded as 0 and levelled at 1.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Level(3, 0), 1.0f);
    EXPECT_EQ(result->Level(3, 1), 0.0f);
    EXPECT_EQ(result->Level(9, 1), -1.0f);
}

// A process killed while it writes (SIGKILL, so no clean-up runs) leaves the
// earlier files byte-identical.
TEST(CalculateRun, AKilledRunKeepsTheEarlierFiles) {
    CTempDir dir;
    ASSERT_TRUE(WriteGeneratedTable(dir.Path("gen.txt"), 20000, 2, 5));
    auto table = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(table->Load(dir.Path("gen.txt")));
    const SOutputPaths paths = DeriveOutputPaths(dir.Path("gen.txt"));
    // A sink that kills its process once some bytes of the step file are in
    // its temporary file.
    class CKillingSink : public CByteSink {
    public:
        explicit CKillingSink(std::unique_ptr<CByteSink> inner) : m_pInner(std::move(inner)) {}
        bool Write(const char* data, size_t size) override {
            const bool ok = m_pInner->Write(data, size);
            if ((m_nWritten += size) > 100000)
                ::kill(::getpid(), SIGKILL);
            return ok;
        }
        bool Finish() override { return m_pInner->Finish(); }
        bool Publish() override { return m_pInner->Publish(); }

    private:
        std::unique_ptr<CByteSink> m_pInner;
        size_t m_nWritten = 0;
    };
    for (const bool inStatus : {false, true}) {
        WriteEarlierFiles(paths);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CCalculateRun run;
            run.m_nJobs = 1;
            if (inStatus) {
                // Killed from a status callback, all files complete but
                // none published.
                run.m_onStatus = [](const std::string& s) {
                    if (s == "Saving levelmaps...")
                        ::kill(::getpid(), SIGKILL);
                };
            } else {
                run.m_openOutput = [&](const std::string& path,
                                       std::string* reason) -> std::unique_ptr<CByteSink> {
                    auto file = std::make_unique<CFileSink>();
                    if (!file->Open(path)) {
                        *reason = file->Reason();
                        return nullptr;
                    }
                    if (path != paths.stepFile)
                        return file;
                    return std::make_unique<CKillingSink>(std::move(file));
                };
            }
            std::unique_ptr<CLevelTable> result;
            run.Run(table, result, Settings(8, 0.1f, 1), paths);
            ::_exit(3); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        ExpectEarlierFiles(paths);
    }
}

TEST(CalculateRun, NoiseWarnings) {
    CTempDir dir;
    // A: a clean step (noise 0): every deviation counts and the step is
    // found. B: values near the float limit, whose noise is not finite: not
    // segmented, levels 0. C: ordinary, unaffected and not warned about.
    auto table = Load(dir, "pID\tName\tChr\tPos\tA\tB\tC\n"
                           "a\ta\t1\t10\t0\t3e38\t0.1\n"
                           "b\tb\t1\t20\t0\t-3e38\t-0.1\n"
                           "c\tc\t1\t30\t0\t3e38\t1.1\n"
                           "d\td\t1\t40\t1\t-3e38\tNA\n"
                           "e\te\t1\t50\t1\t3e38\t0.9\n"
                           "f\tf\t1\t60\t1\t-3e38\t1\n"
                           "g\tg\t1\t70\t0\t3e38\t0\n"
                           "h\th\t1\t80\t0\t-3e38\t-0.1\n");
    ASSERT_EQ(EstimateNoise(*table, 0), 0.0f);
    ASSERT_FALSE(std::isfinite(EstimateNoise(*table, 1)));
    SRunSettings settings = Settings(8, 0.1f, 1);
    settings.seg = true;
    const SOutputPaths paths = PathsIn(dir);
    const SRunResult r = RunInjected(table, settings, paths, nullptr);
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    // (What sample A's scan finds with a score threshold of 0 is the
    // engine's matter; here only what the run says about it.)
    auto said = [&](const std::string& text) {
        return std::find(r.warnings.begin(), r.warnings.end(), text) != r.warnings.end();
    };
    EXPECT_TRUE(said("Sample 1 (A): the noise estimate is 0; every deviation counts"));
    EXPECT_TRUE(said("Sample 2 (B): the noise estimate is not finite; the sample was not "
                     "segmented and its levels are 0"));
    for (const std::string& w : r.warnings)
        EXPECT_EQ(w.find("Sample 3"), std::string::npos) << w;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.result->Level(i, 1), 0.0f) << i;
    const std::string seg = ReadFile(paths.segFile);
    EXPECT_NE(seg.find("\nB\t1\t10\t80\t8\t0.000000\n"), std::string::npos) << seg;
}

// A doubtful result is told once per kind, with the count and the first few
// in table order, however many samples or runs it concerns, and whatever the
// order the threads met them in.
TEST(CalculateRun, OneWarningPerKind) {
    CTempDir dir;
    // 5,000 flat samples: every noise estimate is 0.
    std::string flat = "pID\tName\tChr\tPos";
    for (int s = 1; s <= 5000; ++s)
        flat += "\tS" + std::to_string(s);
    flat += "\n";
    for (int p = 0; p < 3; ++p) {
        flat += "p\tn\t1\t" + std::to_string(p);
        for (int s = 0; s < 5000; ++s)
            flat += "\t0";
        flat += "\n";
    }
    auto table = Load(dir, flat);
    for (int jobs : {1, 2}) {
        const SRunResult r = RunOn(table, Settings(8, 0.1f, 1), dir.Path("f.intrvl.txt"),
                                   dir.Path("f.step.txt"), jobs);
        ASSERT_EQ(r.outcome, ERunOutcome::Done);
        EXPECT_EQ(r.warnings, std::vector<std::string>{
                                  "5000 samples have a noise estimate of 0; every deviation counts "
                                  "in them: Sample 1 (S1), Sample 2 (S2), Sample 3 (S3) and 4997 "
                                  "more"});
    }
    // Spikes two probes apart, found at a low threshold: each is an
    // interval, more than the store holds, in each of the 2 x 2 chromosome
    // runs.
    std::string spikes = "pID\tName\tChr\tPos\tA\tB\n";
    for (int p = 0; p < 12006; ++p) {
        const char* v = p % 3 == 1 ? "5" : "0";
        spikes += "p\tn\t" + std::to_string(1 + p / 6003) + "\t" + std::to_string(p) + "\t" + v +
                  "\t" + v + "\n";
    }
    table = Load(dir, spikes);
    const SRunResult r =
        RunOn(table, Settings(0.5f, 0.1f, 1), dir.Path("a.intrvl.txt"), dir.Path("a.step.txt"), 2);
    ASSERT_EQ(r.outcome, ERunOutcome::Done);
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "In 4 chromosome runs more than 2000 intervals were found and only the first "
                  "2000 were kept (--max-intervals sets the limit; for noisy bins try "
                  "--outliers smooth or a higher --threshold): Sample 1 (A) Chr 1, Sample 1 (A) "
                  "Chr 2, Sample 2 (B) Chr 1 and 1 more",
                  "In 4 chromosome runs the step function had more than 2000 segments; each was "
                  "cut at 2000 and the rest left at 0 (--max-intervals sets the limit; for noisy "
                  "bins try --outliers smooth or a higher --threshold): Sample 1 (A) Chr 1, "
                  "Sample 1 (A) Chr 2, Sample 2 (B) Chr 1 and 1 more"}));
}

// The SEG rows of kMirrored, worked by hand from its step function: every
// segment, level 0 ones included, per sample, per chromosome run in table
// order; num.mark counts measured probes only (d and n are missing, and k
// alone makes a segment of no measured probe, which has no mean: NA).
TEST(CalculateRun, SegAndSummaryFiles) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    SRunSettings settings = Settings(1.0f, 0.1f, 1);
    settings.seg = true;
    settings.summary = true;
    const SOutputPaths paths = PathsIn(dir);
    CCalculateRun run;
    run.m_nJobs = 1;
    std::unique_ptr<CLevelTable> result;
    ASSERT_EQ(run.Run(table, result, settings, paths), ERunOutcome::Done);
    EXPECT_EQ(ReadFile(paths.segFile), "ID\tchrom\tloc.start\tloc.end\tnum.mark\tseg.mean\n"
                                       "S1\t1\t10\t20\t2\t0.000000\n"
                                       "S1\t1\t30\t60\t3\t1.000000\n"
                                       "S1\t1\t70\t80\t2\t0.000000\n"
                                       "S1\t2\t5\t5\t0\tNA\n"
                                       "S1\t2\t15\t25\t2\t1.000000\n"
                                       "S1\t2\t35\t45\t1\t0.000000\n"
                                       "S1\t1\t90\t100\t2\t2.000000\n"
                                       "S2\t1\t10\t20\t2\t0.000000\n"
                                       "S2\t1\t30\t60\t3\t-1.000000\n"
                                       "S2\t1\t70\t80\t2\t0.000000\n"
                                       "S2\t2\t5\t5\t0\tNA\n"
                                       "S2\t2\t15\t25\t2\t-1.000000\n"
                                       "S2\t2\t35\t45\t1\t0.000000\n"
                                       "S2\t1\t90\t100\t2\t-2.000000\n");
    // Gains of S1: c..f, l..m, i..j, 8 of 15 probes; 31 + 11 + 11 of the
    // 71 + 41 + 11 covered positions.
    ASSERT_EQ(run.m_summaries.size(), 2u);
    EXPECT_EQ(run.m_summaries[0].gainSegments, 3);
    EXPECT_EQ(run.m_summaries[0].lossSegments, 0);
    EXPECT_DOUBLE_EQ(run.m_summaries[0].gainProbeFraction, 8.0 / 15.0);
    EXPECT_DOUBLE_EQ(run.m_summaries[0].gainPositionFraction, 53.0 / 123.0);
    EXPECT_EQ(run.m_summaries[1].lossSegments, 3);
    // The noise is 0: most neighbouring measured values are equal, and the
    // missing ones take no part.
    EXPECT_EQ(ReadFile(paths.summaryFile),
              std::string(kSummaryHeader) + kSummaryCallColumns +
                  "\n1\tS1\t0.000000\t0.000000\t3\t0\t0.533333\t0.000000\t0.430894\t0.000000"
                  "\tfemale\tguessed\tNA\tNA\t0\t0\t0\t3\n"
                  "2\tS2\t0.000000\t0.000000\t0\t3\t0.000000\t0.533333\t0.000000\t0.430894"
                  "\tfemale\tguessed\tNA\tNA\t1\t2\t0\t0\n");
    // Asked for neither, the run leaves both alone.
    WriteEarlierFiles(paths);
    ASSERT_EQ(run.Run(table, result, Settings(1.0f, 0.1f, 1), paths), ERunOutcome::Done);
    EXPECT_EQ(ReadFile(paths.segFile), "earlier " + paths.segFile + "\n");
    EXPECT_EQ(ReadFile(paths.summaryFile), "earlier " + paths.summaryFile + "\n");
    EXPECT_TRUE(run.m_summaries.empty());
}

// The rows of a SEG file after its header, each cut at its tabs.
std::vector<std::vector<std::string>> SegRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// The SEG file as genome browsers and GISTIC read it: chromosomes 23 and 24
// named X and Y, every other one its number; read back with the names mapped
// to numbers, every row is the run's segment it stands for. A sample with no
// measured value on a run (B on X) gets its row with num.mark 0 and seg.mean
// NA. The markers file lists the probes measured in some sample, in table
// order, chromosomes spelled as in the SEG file.
TEST(CalculateRun, SegAndMarkersForGenomeBrowsersAndGistic) {
    CTempDir dir;
    auto table = Load(dir, "pID\tName\tChr\tPos\tA\tB\n"
                           "p1\tn1\t1\t100\t0.1\t0.2\n"
                           "p2\tn2\t1\t200\tNA\tNA\n"
                           "p3\tn3\t1\t300\t-0.1\t0.1\n"
                           "x1\tn4\tchrX\t50\t1\tNA\n"
                           "x2\tn5\tX\t100\t1.2\tNA\n"
                           "x3\tn6\tX\t150\t0.9\tNA\n"
                           "y1\tn7\tY\t10\t0\t0.3\n"
                           "y2\tn8\tchrY\t20\tNA\t0.1\n"
                           "q1\tn9\t22\t5\t0.2\t0.4\n"
                           "q2\tn10\t22\t6\tNA\tNA\n");
    SRunSettings settings = Settings(1.0f, 0.1f, 1);
    settings.seg = true;
    settings.markers = true;
    const SOutputPaths paths = PathsIn(dir);
    CCalculateRun run;
    run.m_nJobs = 1;
    std::unique_ptr<CLevelTable> result;
    ASSERT_EQ(run.Run(table, result, settings, paths), ERunOutcome::Done);

    const std::string seg = ReadFile(paths.segFile);
    ASSERT_EQ(seg.rfind(std::string(kSegHeader) + "\n", 0), 0u);
    EXPECT_NE(seg.find("\nB\tX\t50\t150\t0\tNA\n"), std::string::npos) << seg;
    const std::vector<std::vector<std::string>> rows = SegRows(seg);
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(*table);
    ASSERT_EQ(rows.size(), run.m_segments.size());
    std::set<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        const SRunSegment& g = run.m_segments[i];
        ASSERT_EQ(row.size(), 6u) << i;
        bool plain = false;
        EXPECT_EQ(row[0], table->m_sampleNames[static_cast<size_t>(g.sample)]);
        const int chromosome = runs[static_cast<size_t>(g.run)].chromosome;
        EXPECT_EQ(ReadChromosome(row[1], &plain), chromosome) << row[1];
        names.insert(row[1]);
        EXPECT_EQ(row[2], std::to_string(table->m_probes[static_cast<size_t>(g.first)]->m_nPos));
        EXPECT_EQ(row[3], std::to_string(table->m_probes[static_cast<size_t>(g.last)]->m_nPos));
        EXPECT_EQ(row[4], std::to_string(g.measured));
        EXPECT_EQ(row[5], g.measured == 0 ? std::string("NA") : FormatFixedText(g.mean)) << i;
    }
    EXPECT_EQ(names, (std::set<std::string>{"1", "X", "Y", "22"}));

    // p2 and q2 are measured in no sample.
    EXPECT_EQ(ReadFile(paths.markersFile), "Marker Name\tChromosome\tMarker Position\n"
                                           "p1\t1\t100\n"
                                           "p3\t1\t300\n"
                                           "x1\tX\t50\n"
                                           "x2\tX\t100\n"
                                           "x3\tX\t150\n"
                                           "y1\tY\t10\n"
                                           "y2\tY\t20\n"
                                           "q1\t22\t5\n");
}

// The SEG rows of each sample tile its table in order: a row begins at the
// probe after the one where the sample's row before it ended, stays on one
// chromosome run, and counts the measured probes it covers; so no two rows
// of a sample overlap, and they follow the table. Checked on generated
// arrays with many aberrations, missing values and every chromosome.
TEST(CalculateRun, SegRowsOfASampleNeverOverlapAndFollowTheTable) {
    CTempDir dir;
    ASSERT_TRUE(WriteGeneratedTable(dir.Path("gen.txt"), 20000, 4, 5));
    ASSERT_TRUE(WriteSnpArrayTable(dir.Path("snp.txt"), 20000, 3, 6));
    for (const char* name : {"gen.txt", "snp.txt"}) {
        auto loaded = std::make_shared<CLoadedTable>();
        CLoadedTable& table = *loaded;
        ASSERT_TRUE(table.Load(dir.Path(name)));
        SRunSettings settings = Settings(4.0f, 0.1f, 1);
        settings.seg = true;
        const SOutputPaths paths = DeriveOutputPaths(dir.Path(name));
        CCalculateRun run;
        run.m_nJobs = 2;
        std::unique_ptr<CLevelTable> result;
        ASSERT_EQ(run.Run(loaded, result, settings, paths), ERunOutcome::Done);
        const std::vector<std::vector<std::string>> rows = SegRows(ReadFile(paths.segFile));
        ASSERT_GT(rows.size(), 23u * 4u);
        size_t r = 0;
        int nonzero = 0;
        for (int s = 0; s < table.m_nSamples; ++s) {
            int next = 0; // the table index where the sample's next row must begin
            int lastChromosome = -1;
            int lastEnd = 0;
            for (; r < rows.size() && rows[r][0] == table.m_sampleNames[static_cast<size_t>(s)];
                 ++r) {
                const std::vector<std::string>& row = rows[r];
                ASSERT_LT(next, table.m_nProbes) << name << " row " << r;
                bool plain = false;
                const int chromosome = ReadChromosome(row[1], &plain);
                const int start = std::stoi(row[2]);
                const int end = std::stoi(row[3]);
                const CProbe first = table.m_probes[static_cast<size_t>(next)];
                ASSERT_EQ(first->m_nChr, chromosome) << name << " row " << r;
                ASSERT_EQ(first->m_nPos, start) << name << " row " << r;
                if (chromosome == lastChromosome) {
                    EXPECT_GT(start, lastEnd) << name << " row " << r;
                }
                int last = next;
                int measured = first->m_valid[static_cast<size_t>(s)];
                while (table.m_probes[static_cast<size_t>(last)]->m_nPos != end) {
                    ++last;
                    ASSERT_LT(last, table.m_nProbes) << name << " row " << r;
                    ASSERT_EQ(table.m_probes[static_cast<size_t>(last)]->m_nChr, chromosome)
                        << name << " row " << r;
                    measured +=
                        table.m_probes[static_cast<size_t>(last)]->m_valid[static_cast<size_t>(s)];
                }
                EXPECT_EQ(std::stoi(row[4]), measured) << name << " row " << r;
                nonzero += row[5] != "0.000000" ? 1 : 0;
                next = last + 1;
                lastChromosome = chromosome;
                lastEnd = end;
            }
            EXPECT_EQ(next, table.m_nProbes) << name << " sample " << s;
        }
        EXPECT_EQ(r, rows.size());
        EXPECT_GT(nonzero, 10) << name;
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
        RunOn(table, Settings(0.0f, 0.1f, 1), dir.Path("i.txt"), dir.Path("s.txt"));
    EXPECT_EQ(r.outcome, ERunOutcome::Done);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0].rfind("Sample 1 (S) Chr 5: ", 0), 0u) << r.warnings[0];
}

// A dense profile: one chromosome run of 40,000 probes with a spike on every
// 16th, 2,500 spikes in all, more than the default cap of 2,000 intervals.
// The values come from a fixed integer sequence, so the table is the same
// everywhere.
std::string SpikyTable() {
    std::uint64_t x = 2026;
    auto next = [&x] {
        x = x * 6364136223846793005u + 1442695040888963407u;
        return x >> 33;
    };
    auto text = [](long tenThousandths) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(tenThousandths) / 10000.0);
        return std::string(buf);
    };
    std::string table = "pID\tName\tChr\tPos\tS1\tS2\n";
    for (int i = 0; i < 40000; ++i) {
        long a = static_cast<long>(next() % 2001) - 1000;
        const long b = static_cast<long>(next() % 2001) - 1000;
        if (i % 16 == 8)
            a += 10000 + static_cast<long>(next() % 100) * 100;
        const std::string id = "p" + std::to_string(i);
        table += id + "\t" + id + "\t1\t" + std::to_string(1000 + 100 * i) + "\t" + text(a) + "\t" +
                 text(b) + "\n";
    }
    return table;
}

// FNV-1a, 64 bits: a fingerprint of a file's bytes.
std::uint64_t Fingerprint(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211u;
    }
    return h;
}

TEST(CalculateRun, DenseProfileAndMaxIntervals) {
    CTempDir dir;
    auto table = Load(dir, SpikyTable());
    const SRunSettings defaults = DefaultRunSettings();
    ASSERT_EQ(defaults.maxIntervals, 2000);
    // The default cap fills; the files are those the program has always
    // written for this table (their fingerprints), and both warnings name
    // the option that raises it.
    const SRunResult cut = RunOn(table, defaults, dir.Path("c.i"), dir.Path("c.s"));
    ASSERT_EQ(cut.outcome, ERunOutcome::Done);
    EXPECT_EQ(cut.intervals.size(), 29648u);
    EXPECT_EQ(Fingerprint(cut.intervals), 0x1c3355839e303399u);
    EXPECT_EQ(cut.steps.size(), 1806743u);
    EXPECT_EQ(Fingerprint(cut.steps), 0x19db9a71e276e7e9u);
    EXPECT_EQ(cut.warnings,
              (std::vector<std::string>{
                  "Sample 1 (S1) Chr 1: more than 2000 intervals were found; only the first 2000 "
                  "were kept (--max-intervals sets the limit; for noisy bins try --outliers "
                  "smooth or a higher --threshold)",
                  "Sample 1 (S1) Chr 1: the step function had more than 2000 segments; it was "
                  "cut at 2000 and the rest left at 0 (--max-intervals sets the limit; for noisy "
                  "bins try --outliers smooth or a higher --threshold)"}));

    // A larger cap keeps every spike: 2,500 gains, each a segment of its own
    // between two gaps, and the same segments as the reference scan.
    SRunSettings wide = defaults;
    wide.maxIntervals = 100000;
    const SRunResult all = RunOn(table, wide, dir.Path("a.i"), dir.Path("a.s"), 2);
    ASSERT_EQ(all.outcome, ERunOutcome::Done);
    EXPECT_TRUE(all.warnings.empty()) << all.warnings.front();
    EXPECT_EQ(std::count(all.intervals.begin(), all.intervals.end(), '\n'), 1 + 2500);
    // The lines the default cap kept come first, unchanged.
    const std::string kept = cut.intervals.substr(0, cut.intervals.rfind("\n1\t1\t"));
    EXPECT_EQ(all.intervals.compare(0, kept.size(), kept), 0);
    wide.referenceScan = true;
    const SRunResult reference = RunOn(table, wide, dir.Path("r.i"), dir.Path("r.s"));
    ASSERT_EQ(reference.outcome, ERunOutcome::Done);
    EXPECT_TRUE(all.intervals == reference.intervals);
    EXPECT_TRUE(all.steps == reference.steps);
    // A cap of exactly the spikes' segments (two per spike and the tail)
    // cuts nothing; one fewer cuts the last.
    wide.referenceScan = false;
    wide.maxIntervals = 2 * 2500 + 1;
    EXPECT_TRUE(RunOn(table, wide, dir.Path("e.i"), dir.Path("e.s")).warnings.empty());
    wide.maxIntervals = 2 * 2500;
    EXPECT_EQ(RunOn(table, wide, dir.Path("f.i"), dir.Path("f.s")).warnings.size(), 1u);
}

TEST(CalculateRun, ParallelRunsWriteTheSameBytes) {
    CTempDir dir;
    ASSERT_TRUE(WriteGeneratedTable(dir.Path("gen.txt"), 30000, 7, 99));
    auto table = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(table->Load(dir.Path("gen.txt")));
    const SRunResult one = RunOn(table, Settings(8, 0.1f, 1), dir.Path("1.i"), dir.Path("1.s"), 1);
    const SRunResult four = RunOn(table, Settings(8, 0.1f, 1), dir.Path("4.i"), dir.Path("4.s"), 4);
    ASSERT_EQ(one.outcome, ERunOutcome::Done);
    ASSERT_EQ(four.outcome, ERunOutcome::Done);
    EXPECT_GT(std::count(one.intervals.begin(), one.intervals.end(), '\n'), 20);
    EXPECT_TRUE(one.intervals == four.intervals);
    EXPECT_TRUE(one.steps == four.steps);
    EXPECT_EQ(four.statuses.back(), "Done");
}

// Largest-first scheduling over (sample, chromosome run) tasks: every file
// is the same for any number of jobs, one sample or several, and the
// progress counts only grow, end exact, and "Done" comes last.
TEST(CalculateRun, JobsChangeNoFileAndProgressStaysInOrder) {
    for (const int samples : {1, 3}) {
        CTempDir dir;
        ASSERT_TRUE(WriteGeneratedTable(dir.Path("gen.txt"), 20000, samples, 17));
        auto table = std::make_shared<CLoadedTable>();
        ASSERT_TRUE(table->Load(dir.Path("gen.txt")));
        SRunSettings settings = Settings(8, 0.1f, 1);
        settings.seg = true;
        settings.summary = true;
        std::vector<std::string> reference;
        for (const int jobs : {1, 2, 3, 8}) {
            const SOutputPaths paths =
                DeriveOutputPaths(dir.Path("j" + std::to_string(jobs) + ".txt"));
            CCalculateRun run;
            run.m_nJobs = jobs;
            std::vector<std::string> statuses;
            long long lastDone = 0;
            long long lastTotal = 0;
            int lastSamples = 0;
            bool ordered = true;
            std::set<std::thread::id> threads;
            run.m_onStatus = [&](const std::string& text) {
                statuses.push_back(text);
                threads.insert(std::this_thread::get_id());
            };
            run.m_onProgress = [&](long long done, long long total, int samplesDone) {
                ordered = ordered && done == lastDone + 1 && samplesDone >= lastSamples;
                lastDone = done;
                lastTotal = total;
                lastSamples = samplesDone;
            };
            std::unique_ptr<CLevelTable> result;
            ASSERT_EQ(run.Run(table, result, settings, paths), ERunOutcome::Done);
            EXPECT_TRUE(ordered) << jobs;
            // More jobs than cores are lowered to the cores.
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            EXPECT_LE(threads.size(), std::min<size_t>(static_cast<size_t>(jobs), cores));
            EXPECT_EQ(lastDone, lastTotal);
            EXPECT_EQ(lastSamples, samples);
            ASSERT_GE(statuses.size(), 2u);
            EXPECT_EQ(statuses.back(), "Done");
            EXPECT_EQ(statuses[statuses.size() - 2], "Saving levelmaps...");
            EXPECT_EQ(static_cast<long long>(statuses.size()), lastTotal + 2);
            const std::vector<std::string> files = {
                ReadFile(paths.intervalFile), ReadFile(paths.stepFile), ReadFile(paths.segFile),
                ReadFile(paths.summaryFile)};
            if (reference.empty()) {
                reference = files;
                EXPECT_GT(std::count(files[0].begin(), files[0].end(), '\n'), 2);
            } else {
                for (size_t f = 0; f < files.size(); ++f)
                    EXPECT_TRUE(files[f] == reference[f]) << "jobs " << jobs << ", file " << f;
            }
        }
    }
}

// A thread that cannot be started (here: no address space left for its
// stack) leaves its share to the calling thread; the run still ends "Done"
// with the same files.
TEST(CalculateRun, AThreadThatCannotStartIsNoFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
#endif
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the run starts no thread";
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SRunResult one = RunOn(table, Settings(1, 0.1f, 1), dir.Path("1.i"), dir.Path("1.s"), 1);
    ASSERT_EQ(one.outcome, ERunOutcome::Done);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!LimitAddressSpaceToNearlyUsed())
            ::_exit(4);
        CCalculateRun run;
        run.m_nJobs = 2;
        std::set<std::thread::id> threads;
        run.m_onStatus = [&](const std::string&) { threads.insert(std::this_thread::get_id()); };
        std::unique_ptr<CLevelTable> result;
        const ERunOutcome outcome =
            run.Run(table, result, Settings(1, 0.1f, 1), dir.Path("2.i"), dir.Path("2.s"));
        ::_exit(outcome != ERunOutcome::Done ? 1 : threads.size() != 1 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Memory freed since the count (as after other tests in this process)
    // can leave room for a thread after all; the case is then not shown.
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "a thread could still start under the memory limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(dir.Path("2.i")), one.intervals);
    EXPECT_EQ(ReadFile(dir.Path("2.s")), one.steps);
}

TEST(CalculateRun, RunningTwiceGivesTheSameFiles) {
    CTempDir dir;
    auto table = Load(dir, kMirrored);
    const SRunResult a = RunOn(table, Settings(1, 0.1f, 1), dir.Path("i"), dir.Path("s"));
    const SRunResult b = RunOn(table, Settings(1, 0.1f, 1), dir.Path("i"), dir.Path("s"));
    EXPECT_EQ(a.intervals, b.intervals);
    EXPECT_EQ(a.steps, b.steps);
}

} // namespace
