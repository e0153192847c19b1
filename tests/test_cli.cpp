#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"
#include "bench/TableGenerator.h"
#include "cli/CliMain.h"

namespace {

TEST(CliOptions, Parsing) {
    const struct {
        std::vector<std::string> args;
        bool ok;
        float threshold;
        float minDiff;
        int penetrance;
        int jobs;
        const char* errorPart;
    } cases[] = {
        {{"in.txt"}, true, 8.0f, ValueFromHundredths(10), 1, 0, ""},
        {{"--threshold", "4.5", "--min-diff=0.2", "--no-penetrance", "--jobs", "3", "x"},
         true,
         4.5f,
         0.2f,
         0,
         3,
         ""},
        {{"--threshold= 100 ", "x"}, true, 100.0f, ValueFromHundredths(10), 1, 0, ""},
        {{"--threshold", "0", "x"}, true, 0.0f, ValueFromHundredths(10), 1, 0, ""},
        {{"--threshold", "150", "x"}, false, 0, 0, 0, 0, "outside 0 to 100"},
        {{"--threshold", "-1", "x"}, false, 0, 0, 0, 0, "outside 0 to 100"},
        {{"--threshold", "abc", "x"}, false, 0, 0, 0, 0, "not a number"},
        {{"--min-diff", "0,1", "x"}, false, 0, 0, 0, 0, "not a number"},
        {{"--threshold"}, false, 0, 0, 0, 0, "needs a value"},
        {{"--jobs", "0", "x"}, false, 0, 0, 0, 0, "at least 1"},
        {{"--frobnicate", "x"}, false, 0, 0, 0, 0, "unknown option"},
        {{}, false, 0, 0, 0, 0, "no input file"},
        {{"a", "b"}, true, 8.0f, ValueFromHundredths(10), 1, 0, ""},
        {{"--", "-odd-name.txt"}, true, 8.0f, ValueFromHundredths(10), 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCliOptions o;
        std::string error;
        const bool ok = ParseCliOptions(c.args, &o, &error);
        ASSERT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ(o.settings.threshold, c.threshold);
            EXPECT_EQ(o.settings.minDiff, c.minDiff);
            EXPECT_EQ(o.settings.penetrance, c.penetrance);
            EXPECT_EQ(o.jobs, c.jobs);
        } else {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
    }
    // The extra files, off by default.
    SCliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"x"}, &o, &error));
    EXPECT_FALSE(o.settings.seg || o.settings.summary || o.settings.markers);
    ASSERT_TRUE(ParseCliOptions({"--seg", "--summary", "x"}, &o, &error));
    EXPECT_TRUE(o.settings.seg && o.settings.summary);
    EXPECT_FALSE(o.settings.markers);
    // The markers file goes with the SEG file it describes.
    ASSERT_TRUE(ParseCliOptions({"--markers", "x"}, &o, &error));
    EXPECT_TRUE(o.settings.markers && o.settings.seg);
    EXPECT_FALSE(ParseCliOptions({"--seg=yes", "x"}, &o, &error));
    EXPECT_NE(error.find("takes no value"), std::string::npos) << error;
    // The cap of intervals per chromosome run: 2000 unless given.
    ASSERT_TRUE(ParseCliOptions({"x"}, &o, &error));
    EXPECT_EQ(o.settings.maxIntervals, 2000);
    ASSERT_TRUE(ParseCliOptions({"--max-intervals", "250000", "x"}, &o, &error));
    EXPECT_EQ(o.settings.maxIntervals, 250000);
    for (const char* bad : {"0", "-5", "1.5", "many", "99999999999"}) {
        EXPECT_FALSE(ParseCliOptions({"--max-intervals", bad, "x"}, &o, &error)) << bad;
        EXPECT_NE(error.find("--max-intervals: '"), std::string::npos) << error;
    }
}

// The one default: the stored hundredths, to the bit (the float just below
// 0.1, not 0.1f), for the CLI and every other caller.
TEST(CliOptions, DefaultsAreTheStoredOnes) {
    const SRunSettings d = DefaultRunSettings();
    EXPECT_EQ(d.threshold, 8.0f);
    EXPECT_EQ(d.minDiff, ValueFromHundredths(kDefaultMinDiffHundredths));
    EXPECT_NE(d.minDiff, 0.1f);
    EXPECT_EQ(d.penetrance, 1);
    SCliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"x"}, &o, &error));
    EXPECT_EQ(o.settings.minDiff, d.minDiff);
    EXPECT_EQ(o.settings.threshold, d.threshold);
}

struct SProcess {
    int status = -1;
    std::string output; // stdout and stderr together
};

// Runs levelmap-cli with the given arguments (each quoted for the shell
// here, in the test only).
SProcess RunCli(const std::vector<std::string>& args, const std::string& shellPrefix = {}) {
    std::string cmd = shellPrefix + "'" LEVELMAP_CLI_PATH "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    cmd += " 2>&1 </dev/null";
    SProcess p;
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return p;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        p.output.append(buf, got);
    const int raw = pclose(pipe);
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return p;
}

TEST(Cli, ExitStatusesAndMessages) {
    CTempDir dir;
    WriteFile(dir.Path("short.txt"), "a\tb\tc\td\n");
    WriteFile(dir.Path("empty.txt"), "");
    WriteFile(dir.Path("header.txt"), "a\tb\tc\td\tS\n\np1\tn\t1\t1\t0.5\n");
    WriteFile(dir.Path("t.txt"), "h\th\th\th\tS\np1\tp1\t1\t1\t0.5\np2\tp2\t1\t2\t-0.5\n"
                                 "p3\tp3\t1\t3\t0.1\np4\tp4\t1\t4\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string part;
    } cases[] = {
        {{"--version"}, 0, "levelmap-cli 2.12"},
        {{"--help"}, 0, "Usage: levelmap-cli"},
        {{"--threshold", "101", dir.Path("t.txt")}, 2, "outside 0 to 100"},
        {{}, 2, "no input file"},
        {{dir.Path("none.txt")}, 1, "Error: Data not loaded\n"},
        {{dir.Path("none.txt")}, 1, "cannot be opened"},
        {{dir.Path("empty.txt")}, 1, "the file is empty"},
        {{dir.Path("short.txt")}, 1, "fewer than 5 fields"},
        {{"--output-dir", dir.Path("t.txt") + "/sub", dir.Path("t.txt")},
         1,
         "Error: --output-dir " + dir.Path("t.txt") + "/sub: the folder cannot be made"},
        {{dir.Path("t.txt")}, 0, "Warning: 1 data lines have fewer fields"},
        {{dir.Path("header.txt")}, 1, "not read\nError: the table has no probes\n"},
        {{dir.Path("header.txt")}, 1, "Warning: Line 2 is empty"},
        {{dir.Path("t.txt")}, 0, "Processing: Sample 1 Chr 1\nSaving levelmaps...\nDone\n"},
    };
    for (const auto& c : cases) {
        const SProcess p = RunCli(c.args);
        EXPECT_EQ(p.status, c.status) << p.output;
        EXPECT_NE(p.output.find(c.part), std::string::npos) << p.output;
    }
    // A missing output folder is made, with the folders above it.
    const SProcess fresh = RunCli({"--output-dir", dir.Path("new/out"), dir.Path("t.txt")});
    EXPECT_EQ(fresh.status, 0) << fresh.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path("new/out/t.step.txt")));
    const SProcess quiet = RunCli({"--quiet", dir.Path("t.txt")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output.find("Processing"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("Warning"), std::string::npos);
    // A table without probes writes nothing; the no-probes text is said once,
    // as the error.
    const SProcess none = RunCli({dir.Path("header.txt")});
    EXPECT_EQ(none.output.find("Warning: the table has no probes"), std::string::npos)
        << none.output;
    for (const char* name : {"header.intrvl.txt", "header.step.txt"})
        EXPECT_FALSE(std::filesystem::exists(dir.Path(name))) << name;
}

// The real two-sample array: what any sound segmentation of it must show.
TEST(Cli, CoriellExample) {
    CTempDir dir;
    const SProcess p =
        RunCli({"--output-dir", dir.Root().string(), LEVELMAP_SOURCE_DIR "/examples/coriell.txt"});
    ASSERT_EQ(p.status, 0) << p.output;
    const std::string intervals = ReadFile(dir.Path("coriell.intrvl.txt"));
    const std::string steps = ReadFile(dir.Path("coriell.step.txt"));
    ASSERT_FALSE(intervals.empty());
    ASSERT_FALSE(steps.empty());

    std::istringstream stepIn(steps);
    std::string line;
    std::getline(stepIn, line);
    EXPECT_EQ(line, "pID\tName\tChr\tPos\tCoriell.05296\tCoriell.13330\t#Amp\t#Del");
    struct SStep {
        int chr;
        int pos;
        double level[2];
    };
    std::vector<SStep> probes;
    while (std::getline(stepIn, line)) {
        std::istringstream f(line);
        std::string id, name;
        SStep s{};
        int amp = 0, del = 0;
        std::getline(f, id, '\t');
        std::getline(f, name, '\t');
        f >> s.chr >> s.pos >> s.level[0] >> s.level[1] >> amp >> del;
        EXPECT_EQ(amp, (s.level[0] > 0) + (s.level[1] > 0));
        EXPECT_EQ(del, (s.level[0] < 0) + (s.level[1] < 0));
        probes.push_back(s);
    }
    EXPECT_EQ(probes.size(), 2271u);

    std::istringstream intIn(intervals);
    std::getline(intIn, line);
    EXPECT_EQ(line, "Sample\tChr\tBeg\tEnd\tProbes\tLevel");
    // Every interval line matches a stretch of equal levels in the step file.
    struct SInterval {
        int sample, chr, beg, end, count;
        double level;
    };
    std::vector<SInterval> found;
    while (std::getline(intIn, line)) {
        std::istringstream f(line);
        SInterval iv{};
        f >> iv.sample >> iv.chr >> iv.beg >> iv.end >> iv.count >> iv.level;
        found.push_back(iv);
        size_t first = 0;
        while (first < probes.size() &&
               !(probes[first].chr == iv.chr && probes[first].pos == iv.beg &&
                 std::abs(probes[first].level[iv.sample - 1] - iv.level) < 1e-6))
            ++first;
        ASSERT_LT(first, probes.size()) << line;
        const size_t last = first + static_cast<size_t>(iv.count) - 1;
        ASSERT_LT(last, probes.size()) << line;
        EXPECT_EQ(probes[last].pos, iv.end) << line;
        for (size_t k = first; k <= last; ++k) {
            EXPECT_EQ(probes[k].chr, iv.chr);
            EXPECT_NEAR(probes[k].level[iv.sample - 1], iv.level, 1e-6) << line;
        }
    }
    // The known aberrations (positions in kb).
    auto has = [&](int sample, int chr, int from, int to, double lo, double hi) {
        for (const SInterval& iv : found)
            if (iv.sample == sample && iv.chr == chr && iv.beg <= from + 5000 &&
                iv.end >= to - 5000 && iv.level >= lo && iv.level <= hi)
                return true;
        return false;
    };
    EXPECT_TRUE(has(1, 10, 65000, 110000, 0.35, 0.7)) << intervals;
    EXPECT_TRUE(has(1, 11, 35000, 40000, -0.8, -0.5)) << intervals;
    EXPECT_TRUE(has(1, 23, 10000, 140000, 0.5, 0.9)) << intervals;
    EXPECT_TRUE(has(2, 1, 157000, 240000, 0.35, 0.7)) << intervals;
    EXPECT_TRUE(has(2, 4, 177000, 184000, -1.0, -0.6)) << intervals;
}

// A table without missing values gives the files it gave before missing
// values were kept out of the noise estimate, byte for byte: the example
// array without its probes that miss a value in either sample.
TEST(Cli, ATableWithoutMissingValuesKeepsItsFiles) {
    CTempDir dir;
    std::istringstream in(ReadFile(LEVELMAP_SOURCE_DIR "/examples/coriell.txt"));
    std::string table;
    std::string line;
    for (bool header = true; std::getline(in, line); header = false) {
        std::istringstream fields(line);
        std::string field;
        bool missing = false;
        for (int i = 0; std::getline(fields, field, '\t'); ++i)
            missing = missing || (i >= 4 && (field.empty() || field[0] == 'N'));
        if (header || !missing)
            table += line + "\n";
    }
    const std::string input = dir.Path("coriell-measured.txt");
    WriteFile(input, table);
    // (--seg-level: the file keeps the step function's levels as seg.mean.)
    const SProcess p = RunCli({"--seg-level", "--summary", "--quiet", input});
    ASSERT_EQ(p.status, 0) << p.output;
    for (const char* suffix : {".intrvl.txt", ".seg", ".summary.txt"}) {
        const std::string name = std::string("coriell-measured") + suffix;
        EXPECT_EQ(ReadFile(dir.Path(name)), ReadFile(LEVELMAP_TEST_DATA_DIR "/" + name)) << name;
    }
}

// The help page's small example gives what the page says: its input table
// and its interval file are the page's first two preformatted blocks (blanks
// between the fields).
TEST(Cli, TheHelpPagesExample) {
    const std::string page = ReadFile(LEVELMAP_SOURCE_DIR "/app/help/help.html");
    const size_t section = page.find("A small example");
    ASSERT_NE(section, std::string::npos);
    auto block = [&](size_t from, size_t* end) {
        const size_t open = page.find("<pre>", from);
        const size_t close = page.find("</pre>", open);
        *end = close;
        std::string text = page.substr(open + 5, close - open - 5) + "\n";
        std::string tabbed;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') {
                while (i + 1 < text.size() && text[i + 1] == ' ')
                    ++i;
                tabbed += '\t';
            } else {
                tabbed += text[i];
            }
        }
        return tabbed;
    };
    size_t end = 0;
    const std::string input = block(section, &end);
    const std::string intervals = block(end, &end);
    CTempDir dir;
    WriteFile(dir.Path("example.txt"), input);
    const SProcess p = RunCli({"--threshold", "1", "--min-diff", "0.1", dir.Path("example.txt")});
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(ReadFile(dir.Path("example.intrvl.txt")), intervals);
    EXPECT_NE(p.output.find("     1  S1    0.1571"), std::string::npos) << p.output;
    EXPECT_NE(page.find("the noise is about 0.16"), std::string::npos);
}

// --seg, --markers and --summary: the files beside the others, the summary table on
// standard output (progress and "Wrote" lines on standard error), none of it
// with --quiet.
TEST(Cli, SegAndSummary) {
    CTempDir dir;
    const std::string input = dir.Path("two.txt");
    // Two mirrored samples, one probe missing (num.mark counts 3 of 4).
    WriteFile(input, "pID\tName\tChr\tPos\tS1\tS2\n"
                     "a\ta\t1\t10\t0\t0\nb\tb\t1\t20\t0\t0\nc\tc\t1\t30\t1\t-1\n"
                     "d\td\t1\t40\tNA\tNA\ne\te\t1\t50\t1\t-1\nf\tf\t1\t60\t1\t-1\n"
                     "g\tg\t1\t70\t0\t0\nh\th\t1\t80\t0\t0\ni\ti\t1\t90\t2\t-2\n"
                     "j\tj\t1\t100\t2\t-2\n");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    auto text = [](std::FILE* f) { return StreamText(f); };
    EXPECT_EQ(
        RunLevelmapCli({"--seg", "--markers", "--summary", "--threshold", "1", input}, out, err),
        kExitDone);
    const std::string printed = text(out);
    const std::string said = text(err);
    EXPECT_EQ(printed.rfind("Sample  Name  ", 0), 0u) << printed;
    EXPECT_NE(printed.find("\n     2  S2"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
    EXPECT_NE(said.find("Wrote " + dir.Path("two.seg") + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Wrote " + dir.Path("two.summary.txt") + "\n"), std::string::npos);
    EXPECT_NE(said.find("Wrote " + dir.Path("two.markers.txt") + "\n"), std::string::npos);
    // d is measured in neither sample.
    EXPECT_EQ(ReadFile(dir.Path("two.markers.txt")),
              "Marker Name\tChromosome\tMarker Position\na\t1\t10\nb\t1\t20\nc\t1\t30\n"
              "e\t1\t50\nf\t1\t60\ng\t1\t70\nh\t1\t80\ni\t1\t90\nj\t1\t100\n");
    EXPECT_EQ(said.find("Noise"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(dir.Path("two.seg")), "ID\tchrom\tloc.start\tloc.end\tnum.mark\tseg.mean\n"
                                             "S1\t1\t10\t20\t2\t0.000000\n"
                                             "S1\t1\t30\t60\t3\t1.000000\n"
                                             "S1\t1\t70\t80\t2\t0.000000\n"
                                             "S1\t1\t90\t100\t2\t2.000000\n"
                                             "S2\t1\t10\t20\t2\t0.000000\n"
                                             "S2\t1\t30\t60\t3\t-1.000000\n"
                                             "S2\t1\t70\t80\t2\t0.000000\n"
                                             "S2\t1\t90\t100\t2\t-2.000000\n");
    const std::string summary = ReadFile(dir.Path("two.summary.txt"));
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
    std::fclose(out);
    std::fclose(err);

    // (S2's measured values hardly vary: its noise estimate is 0.)
    const SProcess quiet = RunCli({"--quiet", "--summary", input});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output,
              "Warning: Sample 2 (S2): the noise estimate is 0; every deviation counts\n");

    // Without --summary the table is printed all the same, and no summary
    // file is written.
    ASSERT_EQ(std::remove(dir.Path("two.summary.txt").c_str()), 0);
    std::FILE* out2 = std::tmpfile();
    std::FILE* err2 = std::tmpfile();
    ASSERT_TRUE(out2 != nullptr && err2 != nullptr);
    EXPECT_EQ(RunLevelmapCli({"--threshold", "1", input}, out2, err2), kExitDone);
    EXPECT_EQ(text(out2), printed);
    EXPECT_FALSE(std::ifstream(dir.Path("two.summary.txt")).good());
    std::fclose(out2);
    std::fclose(err2);
}

// A levelmap-cli process held at the start of its saving (the test hook
// LEVELMAP_TEST_HOLD_FD): its temporary files and lock are in place.
class CHeldRun {
public:
    // Starts levelmap-cli with args, its output going to logPath, and waits
    // until it holds (false when it ended first).
    bool Start(const std::vector<std::string>& args, const std::string& logPath) {
        int hold[2];
        if (::pipe(hold) != 0)
            return false;
        // Everything the child needs is made before the fork: after it, only
        // async-signal-safe calls.
        std::vector<std::string> argStrings = {LEVELMAP_CLI_PATH};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string holdVariable = "LEVELMAP_TEST_HOLD_FD=" + std::to_string(hold[1]);
        std::vector<char*> envp = {holdVariable.data(), nullptr};
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(hold[0]);
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            // Whatever the test runner ignores, the program starts as usual.
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                ::signal(sig, SIG_DFL);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(hold[1]);
        char byte = 0;
        const bool held = m_pid > 0 && ::read(hold[0], &byte, 1) == 1;
        ::close(hold[0]);
        return held;
    }
    // Sends sig and waits for the end; the wait status.
    int Signal(int sig) {
        ::kill(m_pid, sig);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    ~CHeldRun() {
        if (m_pid > 0)
            Signal(SIGKILL);
    }

private:
    pid_t m_pid = -1;
};

// SIGINT, SIGTERM and SIGHUP during a run: its temporary files and lock
// file are removed, the earlier files stay as they were, and the program
// ends by the signal itself.
TEST(Cli, ASignalRemovesTheRunsTemporaryFiles) {
    CTempDir dir;
    const std::string input = dir.Path("run.txt");
    WriteFile(input, ReadFile(LEVELMAP_SOURCE_DIR "/examples/coriell.txt"));
    const SOutputPaths paths = DeriveOutputPaths(input);
    for (const std::string* p : {&paths.intervalFile, &paths.stepFile, &paths.segFile})
        WriteFile(*p, "earlier\n");
    const std::vector<std::string> before = FolderNames(dir.Root());
    const std::string log = dir.Root().parent_path() / (dir.Root().filename().string() + ".log");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        CHeldRun run;
        ASSERT_TRUE(run.Start({"--seg", input}, log)) << ReadFile(log);
        // Held: the temporary files and the lock are there.
        const std::vector<std::string> held = FolderNames(dir.Root());
        EXPECT_EQ(held.size(), before.size() + 4) << sig;
        EXPECT_EQ(std::count_if(held.begin(), held.end(),
                                [](const std::string& n) {
                                    return n.starts_with(".run.") && n.ends_with(".tmp");
                                }),
                  3)
            << sig;
        EXPECT_TRUE(std::filesystem::exists(dir.Path(".run.levelmap.lock")));
        const int status = run.Signal(sig);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig << " " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(FolderNames(dir.Root()), before) << sig;
        for (const std::string* p : {&paths.intervalFile, &paths.stepFile, &paths.segFile})
            EXPECT_EQ(ReadFile(*p), "earlier\n") << sig;
    }
    std::filesystem::remove(log);
}

// Two runs on the same outputs: the second fails at once and writes
// nothing; a run on other outputs is not held up; once the first has ended,
// even by SIGKILL (which leaves its files), runs go on as before.
TEST(Cli, ASecondRunOnTheSameOutputsFailsAtOnce) {
    CTempDir dir;
    const std::string input = dir.Path("run.txt");
    WriteFile(input, ReadFile(LEVELMAP_SOURCE_DIR "/examples/coriell.txt"));
    const SOutputPaths paths = DeriveOutputPaths(input);
    WriteFile(paths.intervalFile, "earlier\n");
    const std::string log = dir.Root().parent_path() / (dir.Root().filename().string() + ".log");
    std::filesystem::create_directory(dir.Path("other"));
    {
        CHeldRun first;
        ASSERT_TRUE(first.Start({"--threshold", "4", input}, log)) << ReadFile(log);
        const SProcess second = RunCli({"--threshold", "9", input});
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.output.find("Error: another Levelmap run is writing " + dir.Path("run") +
                                     ".*\n"),
                  std::string::npos)
            << second.output;
        EXPECT_EQ(ReadFile(paths.intervalFile), "earlier\n");
        const SProcess elsewhere = RunCli({"--output-dir", dir.Path("other"), input});
        EXPECT_EQ(elsewhere.status, 0) << elsewhere.output;
        const int status = first.Signal(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    // SIGKILL cannot be caught: the temporary files and the lock file stay,
    // and the lock no longer holds anything up.
    EXPECT_TRUE(std::filesystem::exists(dir.Path(".run.levelmap.lock")));
    const SProcess after = RunCli({"--threshold", "9", input});
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_NE(ReadFile(paths.intervalFile), "earlier\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path(".run.levelmap.lock")));
    std::filesystem::remove(log);
}

// Any exception ends as "Error: ..." and status 1, never an abort, and the
// earlier files stay: here an allocation failure under a small address-space
// limit, loading a header of twenty million sample names.
TEST(Cli, AnAllocationFailureIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
#endif
    CTempDir dir;
    const std::string input = dir.Path("wide.txt");
    {
        std::string bytes = "pID\tName\tChr\tPos";
        const size_t samples = 20000000;
        bytes.reserve(bytes.size() + 2 * samples + 16);
        for (size_t s = 0; s < samples; ++s)
            bytes += "\tS";
        bytes += "\np\tp\t1\t1\t0\n";
        WriteFile(input, bytes);
    }
    const SOutputPaths paths = DeriveOutputPaths(input);
    WriteFile(paths.intervalFile, "earlier intervals\n");
    WriteFile(paths.stepFile, "earlier steps\n");
    const SProcess p = RunCli({"--jobs", "1", input}, "ulimit -v 400000; ");
    EXPECT_EQ(p.status, 1) << p.output;
    EXPECT_NE(p.output.find("Error: "), std::string::npos) << p.output;
    EXPECT_EQ(ReadFile(paths.intervalFile), "earlier intervals\n");
    EXPECT_EQ(ReadFile(paths.stepFile), "earlier steps\n");
}

TEST(Cli, JobsDoNotChangeTheFiles) {
    CTempDir dir;
    const std::string input = LEVELMAP_SOURCE_DIR "/examples/coriell.txt";
    std::filesystem::create_directories(dir.Path("one"));
    std::filesystem::create_directories(dir.Path("four"));
    ASSERT_EQ(RunCli({"--jobs", "1", "--output-dir", dir.Path("one"), input}).status, 0);
    ASSERT_EQ(RunCli({"--jobs", "4", "--output-dir", dir.Path("four"), input}).status, 0);
    for (const char* name : {"coriell.intrvl.txt", "coriell.step.txt"})
        EXPECT_TRUE(ReadFile(dir.Path(std::string("one/") + name)) ==
                    ReadFile(dir.Path(std::string("four/") + name)))
            << name;
}

TEST(Cli, ReferenceScanGivesIdenticalFiles) {
    SCliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"--reference-scan", "x"}, &o, &error)) << error;
    EXPECT_TRUE(o.settings.referenceScan);
    ASSERT_TRUE(ParseCliOptions({"x"}, &o, &error)) << error;
    EXPECT_FALSE(o.settings.referenceScan);

    // The example and a generated table with gains, losses and missing
    // values: the fast default and the reference scan write the same bytes.
    CTempDir dir;
    const std::string generated = dir.Path("generated.txt");
    ASSERT_TRUE(WriteGeneratedTable(generated, 60000, 2, 11));
    for (const std::string& input :
         {std::string(LEVELMAP_SOURCE_DIR "/examples/coriell.txt"), generated}) {
        const std::string stem = std::filesystem::path(input).stem().string();
        std::filesystem::create_directories(dir.Path("fast"));
        std::filesystem::create_directories(dir.Path("ref"));
        ASSERT_EQ(RunCli({"--quiet", "--output-dir", dir.Path("fast"), input}).status, 0);
        ASSERT_EQ(
            RunCli({"--quiet", "--reference-scan", "--output-dir", dir.Path("ref"), input}).status,
            0);
        for (const char* suffix : {".intrvl.txt", ".step.txt"}) {
            const std::string name = stem + suffix;
            const std::string fast = ReadFile(dir.Path("fast/" + name));
            EXPECT_FALSE(fast.empty()) << name;
            EXPECT_TRUE(fast == ReadFile(dir.Path("ref/" + name))) << name;
        }
        // The same with the values smoothed before the segmentation.
        ASSERT_EQ(
            RunCli({"--quiet", "--outliers", "smooth", "--output-dir", dir.Path("fast"), input})
                .status,
            0);
        ASSERT_EQ(RunCli({"--quiet", "--outliers", "smooth", "--reference-scan", "--output-dir",
                          dir.Path("ref"), input})
                      .status,
                  0);
        for (const char* suffix : {".intrvl.txt", ".step.txt"}) {
            const std::string name = stem + suffix;
            EXPECT_TRUE(ReadFile(dir.Path("fast/" + name)) == ReadFile(dir.Path("ref/" + name)))
                << "smoothed " << name;
        }
    }
}

} // namespace

namespace {

std::string FormatFixture(const std::string& name) {
    return std::string(LEVELMAP_TEST_DATA_DIR) + "/formats/" + name;
}

} // namespace

// Every format, and its gzip: the same files, named after the input's stem
// (without ".gz"); the status names the format; the SEG file ends segments
// where their last bins end.
TEST(Cli, FormatsAndTheirGzipGiveTheSameFiles) {
    CTempDir dir;
    const struct {
        const char* file;
        const char* stem;
        const char* loaded;
        // The load's note after the format, if any.
        const char* note = "";
    } cases[] = {
        {"S1.cnr", "S1", "Loaded 7 bins of 1 sample (cnvkit bin ratios",
         "; 3 values of bins without coverage read as missing"},
        {"tumor.denoisedCR.tsv", "tumor.denoisedCR", "Loaded 5 bins of 1 sample (GATK copy ratios"},
        {"cohort.bins.tsv", "cohort.bins", "Loaded 5 bins of 2 samples (QDNAseq bins"},
        {"cohort.igv", "cohort", "Loaded 5 bins of 2 samples (QDNAseq bins, IGV"},
        {"Tumor_LogR.txt", "Tumor_LogR", "Loaded 4 probes of 2 samples (ASCAT LogR table"},
        {"FullDataTable.txt", "FullDataTable",
         "Loaded 4 probes of 2 samples (Illumina matrix export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string plainOut = dir.Path(std::string("plain-") + c.stem);
        const std::string packedOut = dir.Path(std::string("packed-") + c.stem);
        std::filesystem::create_directories(plainOut);
        std::filesystem::create_directories(packedOut);
        const std::string packed = dir.Path(std::string(c.file) + ".gz");
        WriteFile(packed, GzipBytes(ReadFile(FormatFixture(c.file)), 64, true));
        const std::vector<std::string> options = {"--seg", "--summary", "--threshold", "1"};
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--output-dir", plainOut, FormatFixture(c.file)});
        const SProcess plain = RunCli(args);
        ASSERT_EQ(plain.status, 0) << plain.output;
        EXPECT_NE(plain.output.find(std::string(c.loaded) + ")" + c.note + "\n"), std::string::npos)
            << plain.output;
        args = options;
        args.insert(args.end(), {"--output-dir", packedOut, packed});
        const SProcess compressed = RunCli(args);
        ASSERT_EQ(compressed.status, 0) << compressed.output;
        EXPECT_NE(compressed.output.find(std::string(c.loaded) + ", gzip)" + c.note + "\n"),
                  std::string::npos)
            << compressed.output;
        for (const char* suffix : {".intrvl.txt", ".step.txt", ".seg", ".summary.txt"}) {
            const std::string name = std::string(c.stem) + suffix;
            const std::string want = ReadFile(plainOut + "/" + name);
            EXPECT_FALSE(want.empty()) << name;
            EXPECT_EQ(ReadFile(packedOut + "/" + name), want) << name;
        }
    }
    // A bin's SEG segment ends where the bin ends, not at its start; the
    // interval file keeps the positions.
    const std::string seg = ReadFile(dir.Path("plain-S1/S1.seg"));
    // (The chromosome as the input names it.)
    EXPECT_NE(seg.find("\nS1\tchr2\t501\t1500\t1\t"), std::string::npos) << seg;
    EXPECT_NE(seg.find("\t4000\t"), std::string::npos) << seg;
}

TEST(Cli, SeveralFilesJoinedAndNamed) {
    CTempDir dir;
    const std::vector<std::string> files = {FormatFixture("cohort-a.cnr"),
                                            FormatFixture("cohort-b.cnr"),
                                            FormatFixture("cohort-c.cnr")};
    std::vector<std::string> args = {"--output-dir", dir.Path(""), "--name", "cohort"};
    args.insert(args.end(), files.begin(), files.end());
    SProcess p = RunCli(args);
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_NE(p.output.find("Loaded 6 bins of 3 samples from 3 files (cnvkit bin ratios)"),
              std::string::npos)
        << p.output;
    EXPECT_NE(p.output.find("Warning: Only 3 of the 6 bins (50.0 %) are in every file"),
              std::string::npos)
        << p.output;
    const std::string step = ReadFile(dir.Path("cohort.step.txt"));
    EXPECT_EQ(step.substr(0, step.find('\n')),
              "pID\tName\tChr\tPos\tcohort-a\tcohort-b\tcohort-c\t#Amp\t#Del");
    EXPECT_EQ(std::count(step.begin(), step.end(), '\n'), 7);
    // Without --name, the first file's stem; --format names the format; a
    // format that does not fit fails, naming the file.
    args = {"--quiet", "--format", "cnvkit", "--output-dir", dir.Path("")};
    args.insert(args.end(), files.begin(), files.end());
    p = RunCli(args);
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("cohort-a.step.txt")));
    p = RunCli({"--format", "gatk", files[0], files[1]});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.output.find(files[0] + ": the file is not read as GATK copy ratios"),
              std::string::npos)
        << p.output;
    p = RunCli({files[0], dir.Path("absent.cnr")});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.output.find(dir.Path("absent.cnr") + ": the file cannot be opened"),
              std::string::npos)
        << p.output;
    for (const auto& [bad, part] :
         {std::pair<std::vector<std::string>, const char*>{{"--format", "bam", "x"},
                                                           "--format: 'bam' is none of auto"},
          {{"--name", "", "x"}, "--name"},
          {{"--name", "../x", "x"}, "is not a file name"}}) {
        p = RunCli(bad);
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.output.find(part), std::string::npos) << p.output;
    }
}

// --each: every table (or "+"-joined group) a run of its own with the files a
// run of it alone writes, the failing ones reported and the rest carried on,
// the same files whatever --jobs; status 1 when any failed, 2 for tables
// that cannot go together.
TEST(Cli, EachRunsEveryTableOnItsOwn) {
    CTempDir dir;
    const std::string a = FormatFixture("cohort-a.cnr");
    const std::string b = FormatFixture("cohort-b.cnr");
    const std::string c = FormatFixture("cohort-c.cnr");
    WriteFile(dir.Path("bad.txt"), "not a table\n");
    // The files of single runs, to compare with.
    std::filesystem::create_directories(dir.Path("alone"));
    ASSERT_EQ(RunCli({"--quiet", "--seg", "--output-dir", dir.Path("alone"), a}).status, 0);
    ASSERT_EQ(RunCli({"--quiet", "--seg", "--output-dir", dir.Path("alone"), b, c}).status, 0);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir.Path(std::string("each") + jobs);
        std::filesystem::create_directories(out);
        const SProcess p = RunCli({"--seg", "--jobs", jobs, "--output-dir", out, "--each", a, b,
                                   "+", c, dir.Path("bad.txt"), dir.Path("absent.cnr")});
        EXPECT_EQ(p.status, 1) << p.output;
        EXPECT_NE(p.output.find("levelmap-cli: 2 of 4 tables failed: " + dir.Path("bad.txt") +
                                ", " + dir.Path("absent.cnr") + "\n"),
                  std::string::npos)
            << p.output;
        EXPECT_NE(p.output.find("==> " + b + " + " + c + " <=="), std::string::npos) << p.output;
        EXPECT_NE(p.output.find(dir.Path("absent.cnr") + ": the file cannot be opened"),
                  std::string::npos)
            << p.output;
        for (const char* file : {"cohort-a.step.txt", "cohort-a.intrvl.txt", "cohort-a.seg",
                                 "cohort-b.step.txt", "cohort-b.seg"})
            EXPECT_EQ(ReadFile(out + "/" + file), ReadFile(dir.Path("alone/") + file)) << file;
        EXPECT_FALSE(std::filesystem::exists(out + "/bad.step.txt"));
        // The tables' summaries in their order, each after its name.
        EXPECT_LT(p.output.find("==> " + a + " <=="), p.output.find("==> " + b + " + "));
    }
    // With --log-dir: each table's messages in its log, a line each here; a
    // missing log folder is made, and one that cannot be made fails the run
    // before any table is run.
    WriteFile(dir.Path("in-the-way"), "");
    SProcess p = RunCli(
        {"--output-dir", dir.Path("blocked"), "--log-dir", dir.Path("in-the-way"), "--each", a});
    EXPECT_EQ(p.status, 1) << p.output;
    EXPECT_NE(p.output.find("--log-dir " + dir.Path("in-the-way") + ": the folder cannot be made"),
              std::string::npos)
        << p.output;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("blocked")));
    p = RunCli({"--output-dir", dir.Path("each1"), "--log-dir", dir.Path("logs"), "--each", a,
                dir.Path("bad.txt")});
    EXPECT_EQ(p.status, 1) << p.output;
    EXPECT_NE(p.output.find(a + ": done\n"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find(dir.Path("bad.txt") + ": failed: Error: Data not loaded\n"),
              std::string::npos)
        << p.output;
    EXPECT_NE(ReadFile(dir.Path("logs/cohort-a.log")).find("Wrote "), std::string::npos);
    EXPECT_NE(ReadFile(dir.Path("logs/bad.log")).find("the header has fewer than 5 fields"),
              std::string::npos);
    p = RunCli({"--quiet", "--output-dir", dir.Path("each1"), "--each", a, b});
    EXPECT_EQ(p.status, 0) << p.output;
    // Usage errors run nothing.
    std::filesystem::create_directories(dir.Path("x"));
    WriteFile(dir.Path("x/cohort-a.cnr"), ReadFile(a));
    for (const auto& [bad, part] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--each", "+", a}, "a '+' must stand between two files"},
             {{"--each", a, "+"}, "a '+' must stand between two files"},
             {{"--each", a, "+", "+", b}, "a '+' must stand between two files"},
             {{"--output-dir", dir.Path("each1"), "--each", a, dir.Path("x/cohort-a.cnr")},
              "would both write"},
             {{"--each", "--name", "n", a}, "--name: not with --each"},
             {{"--log-dir", dir.Path("logs"), a}, "--log-dir: only with --each"}}) {
        p = RunCli(bad);
        EXPECT_EQ(p.status, 2) << p.output;
        EXPECT_NE(p.output.find(part), std::string::npos) << p.output;
    }
}

// --plan: the format, bins and samples the readers find in each table (a
// joined group's samples summed), a memory and time that grow with them,
// nothing written; a file that cannot be read is an error while the others
// are still planned.
TEST(Cli, PlanTellsWhatTheReadersFind) {
    CTempDir dir;
    const std::string a = FormatFixture("cohort-a.cnr");
    const std::string b = FormatFixture("cohort-b.cnr");
    SProcess p = RunCli({"--plan", "--each", a, "+", b, FormatFixture("tumor.denoisedCR.tsv"),
                         FormatFixture("FullDataTable.txt"), FormatFixture("cohort.igv"),
                         LEVELMAP_SOURCE_DIR "/examples/coriell.txt", dir.Path("absent.txt")});
    EXPECT_EQ(p.status, 1) << p.output;
    std::istringstream lines(p.output);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');)
            fields.push_back(f);
        if (fields.size() == 8)
            rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 6u) << p.output;
    EXPECT_EQ(rows[0][0], "Table");
    const struct {
        const char* stem;
        const char* format;
        const char* bins;
        const char* samples;
    } expected[] = {{"cohort-a", "cnvkit", "5", "2"},
                    {"tumor.denoisedCR", "gatk", "6", "1"},
                    {"FullDataTable", "illumina", "7", "2"},
                    {"cohort", "qdnaseq-igv", "6", "2"},
                    {"coriell", "levelmap", "2271", "2"}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].stem);
        const std::vector<std::string>& r = rows[i + 1];
        EXPECT_EQ(r[0], expected[i].stem);
        EXPECT_EQ(r[1], expected[i].format);
        EXPECT_EQ(r[2], expected[i].bins);
        EXPECT_EQ(r[3], expected[i].samples);
        EXPECT_EQ(r[4], "counted");
        EXPECT_GT(std::stod(r[5]), 3.9);
    }
    EXPECT_EQ(rows[1][7], a + " + " + b);
    EXPECT_GT(std::stod(rows[5][5]), std::stod(rows[1][5]));
    EXPECT_NE(p.output.find(dir.Path("absent.txt") + ": the file cannot be opened"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(LEVELMAP_SOURCE_DIR "/examples/coriell.step.txt"));
    // Without --each all inputs are one table.
    p = RunCli({"--plan", a, b});
    EXPECT_EQ(p.status, 0) << p.output;
    EXPECT_NE(p.output.find("\ncohort-a\tcnvkit\t5\t2\tcounted\t"), std::string::npos) << p.output;
}

// --plan reads only the start of a file, in small steps: lines longer than
// a step (a header and rows of 20,000 samples) are still read whole, a
// table past the counted start is estimated from it, and a gzip file is
// counted from its decompressed lines.
TEST(Cli, PlanReadsLongLinesAndEstimatesLargeTables) {
    CTempDir dir;
    std::string wide = "Id\tName\tChr\tPos";
    for (int s = 0; s < 20000; ++s)
        wide += "\tsample" + std::to_string(s);
    wide += "\n";
    for (int p = 0; p < 3; ++p) {
        wide += "p" + std::to_string(p) + "\tp\t1\t" + std::to_string(p * 1000);
        for (int s = 0; s < 20000; ++s)
            wide += "\t0.125";
        wide += "\n";
    }
    WriteFile(dir.Path("wide.txt"), wide);
    std::string large = "chromosome\tstart\tend\tgene\tlog2\n";
    for (int b = 0; b < 20000; ++b)
        large += "chr" + std::to_string(1 + b / 1000) + "\t" + std::to_string(b % 1000 * 5000) +
                 "\t" + std::to_string(b % 1000 * 5000 + 5000) + "\t-\t0.25\n";
    WriteFile(dir.Path("large.cnr"), large);
    WriteFile(dir.Path("packed.cnr.gz"), GzipBytes(large));
    SProcess p = RunCli({"--plan", "--each", dir.Path("wide.txt"), dir.Path("large.cnr"),
                         dir.Path("packed.cnr.gz")});
    ASSERT_EQ(p.status, 0) << p.output;
    std::istringstream lines(p.output);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');)
            fields.push_back(f);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 4u) << p.output;
    EXPECT_EQ(rows[1][2], "3");
    EXPECT_EQ(rows[1][3], "20000");
    EXPECT_EQ(rows[1][4], "counted");
    ASSERT_GT(large.size(), std::size_t{256} << 10);
    EXPECT_EQ(rows[2][4], "estimated");
    EXPECT_NEAR(std::stod(rows[2][2]), 20000, 2000) << p.output;
    EXPECT_EQ(rows[3][2], "20000");
    EXPECT_EQ(rows[3][4], "counted");
}
