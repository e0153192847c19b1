// Input and output names made to break the program: damaged gzip members,
// byte-order marks, quoted tabs, headers that resemble a format, names that
// hold tabs and line ends, chromosomes that come back, planted file modes,
// locks under /dev, outputs that are inputs, and the command line's checks.
// Each case is paired with the ordinary input that must load as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "TestUtil.h"
#include "analysis/CalculateRun.h"
#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"
#include "cli/CliOptions.h"
#include "data/LevelTable.h"
#include "load/LoadWarnings.h"
#include "data/ProbeTable.h"
#include "data/FileSink.h"
#include "tests/support/LoadedTable.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(LEVELMAP_TEST_DATA_DIR) + "/formats/" + name;
}

// Everything a load gives, for comparing two loads: rows, samples, format
// and warnings.
std::vector<std::string> Describe(const CLoadedTable& t) {
    std::vector<std::string> d;
    for (size_t i = 0; i < t.m_probes.size(); ++i) {
        const CProbe& p = *t.m_probes[i];
        std::string row = std::string(p.m_strID.View()) + "|" + std::string(p.m_strName.View()) +
                          "|" + std::to_string(p.m_nChr) + "|" + std::to_string(p.m_nPos) + "|" +
                          std::to_string(t.EndPosition(i));
        for (int s = 0; s < t.m_nSamples; ++s)
            row += "|" + (p.m_valid[static_cast<size_t>(s)]
                              ? std::to_string(p.m_values[static_cast<size_t>(s)])
                              : std::string("NA"));
        d.push_back(row);
    }
    d.push_back(std::string("format ") + InputFormatName(t.m_format));
    for (const std::string& name : t.m_sampleNames)
        d.push_back("sample " + name);
    for (const std::string& w : LoadWarningTexts(t.report))
        d.push_back("warning " + w);
    return d;
}

// Loads path line by line and on two threads in small chunks; both loads
// must agree. The second table is returned.
bool LoadBothWays(const std::string& path, CLoadedTable& t, std::vector<std::string>* first) {
    CLoadedTable one;
    one.options.jobs = 1;
    const bool ok = one.Load(path);
    *first = ok ? Describe(one) : std::vector<std::string>{LoadErrorReason(one.report)};
    t.options.jobs = 2;
    t.options.chunkBytes = 64;
    const bool ok2 = t.Load(path);
    EXPECT_EQ(ok, ok2) << path;
    return ok2;
}

std::string Warnings(const CLoadedTable& t) {
    std::string all;
    for (const std::string& w : LoadWarningTexts(t.report))
        all += w + "\n";
    return all;
}

struct SProcess {
    int status = -1;
    std::string output;
};

// Runs a shell command line (stdout and stderr together).
SProcess RunShell(const std::string& cmd) {
    SProcess p;
    std::FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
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

std::string Cli(const std::vector<std::string>& args) {
    std::string cmd = "'" LEVELMAP_CLI_PATH "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    return cmd;
}

// A cnvkit file of rows bins on chromosomes 1 to 22 (a bin file long enough
// for several members and chunks).
std::string CnvkitText(int rows) {
    std::string text = "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n";
    for (int i = 0; i < rows; ++i) {
        const int chr = 1 + i * 22 / rows;
        text += "chr" + std::to_string(chr) + "\t" + std::to_string(i * 1000) + "\t" +
                std::to_string(i * 1000 + 1000) + "\tG\t1\t" + std::to_string((i % 7) * 0.1 - 0.3) +
                "\t1\n";
    }
    return text;
}

} // namespace

// A bgzip-style file whose second member has a damaged first byte: an error
// naming the offset of the bytes that begin no member, never the first
// member alone. The intact file loads all its rows.
TEST(HostileInput, DamagedGzipMemberIsAnErrorAtItsOffset) {
    CTempDir dir;
    const std::string text = CnvkitText(2200);
    const std::string first = GzipBytes(text.substr(0, text.size() / 2));
    const std::string second = GzipBytes(text.substr(text.size() / 2));
    const std::string good = dir.Path("good.cnr.gz");
    WriteFile(good, first + second);
    CLoadedTable intact;
    std::vector<std::string> lineByLine;
    ASSERT_TRUE(LoadBothWays(good, intact, &lineByLine)) << LoadErrorReason(intact.report);
    EXPECT_EQ(intact.m_nProbes, 2200);
    EXPECT_EQ(Describe(intact), lineByLine);

    const struct {
        const char* name;
        std::string bytes;
        std::int64_t offset;
    } cases[] = {
        {"first-byte.cnr.gz", first + "\x20" + second.substr(1),
         static_cast<std::int64_t>(first.size())},
        {"trailing-junk.cnr.gz", first + second + "junk",
         static_cast<std::int64_t>(first.size() + second.size())},
        {"one-byte.cnr.gz", first + second + "\x1f",
         static_cast<std::int64_t>(first.size() + second.size())},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path(c.name);
        WriteFile(path, c.bytes);
        CLoadedTable t;
        std::vector<std::string> one;
        EXPECT_FALSE(LoadBothWays(path, t, &one)) << c.name;
        EXPECT_EQ(t.report.error, ELoadError::NotGzipMember) << c.name;
        EXPECT_EQ(t.m_nProbes, 0);
        const std::string message = LoadFailureMessage(t.report, path);
        EXPECT_NE(message.find(path + ": the gzip-compressed data are damaged: byte " +
                               std::to_string(c.offset) + " follows a gzip member"),
                  std::string::npos)
            << message;
        EXPECT_EQ(one, std::vector<std::string>{LoadErrorReason(t.report)});
    }
    // A member damaged inside stays "damaged or cut short".
    std::string inside = first + second;
    inside[first.size() + second.size() / 2] ^= 0x55;
    WriteFile(dir.Path("inside.cnr.gz"), inside);
    CLoadedTable t;
    EXPECT_FALSE(t.Load(dir.Path("inside.cnr.gz")));
    EXPECT_EQ(t.report.error, ELoadError::Damaged);
}

// The lines after an end-of-data line are passed over with progress told
// (a gzip bomb of blank lines is long to pass), and a damaged member there
// still fails the load.
TEST(HostileInput, LinesAfterTheEndTellProgressAndDamageCounts) {
    CTempDir dir;
    const std::string table = "pID\tName\tChr\tPos\tS\np1\tp1\t1\t1\t0.5\n\n";
    const std::string rest(6 << 20, '\n');
    const std::string path = dir.Path("bomb.txt.gz");
    WriteFile(path, GzipBytes(table) + GzipBytes(rest));
    CLoadedTable t;
    t.options.jobs = 1;
    int calls = 0;
    t.options.onProgress = [&](std::int64_t, std::int64_t) { ++calls; };
    ASSERT_TRUE(t.Load(path)) << LoadErrorReason(t.report);
    EXPECT_EQ(t.m_nProbes, 1);
    EXPECT_GE(calls, 5);
    WriteFile(path, GzipBytes(table) + GzipBytes(rest) + "junk");
    CLoadedTable damaged;
    EXPECT_FALSE(damaged.Load(path));
    EXPECT_EQ(damaged.report.error, ELoadError::NotGzipMember);
}

// A progress report that throws stops the load, line by line and in chunks.
TEST(HostileInput, AThrowingProgressReportStopsTheLoad) {
    CTempDir dir;
    const std::string path = dir.Path("big.cnr");
    WriteFile(path, CnvkitText(200000));
    for (int jobs : {1, 2}) {
        CLoadedTable t;
        t.options.jobs = jobs;
        int calls = 0;
        t.options.onProgress = [&](std::int64_t, std::int64_t) {
            if (++calls == 2)
                throw std::runtime_error("stop");
        };
        EXPECT_THROW(t.Load(path), std::runtime_error) << jobs;
        EXPECT_EQ(calls, 2);
    }
}

// A gzip of a gzip, a GATK file of "@" lines only, a GATK segment file and
// headers that look like a bin format without being one: errors that say
// what was found, never a Levelmap table read from the wrong columns.
TEST(HostileInput, WhatWasFoundIsNamed) {
    CTempDir dir;
    const std::string gatk = ReadFile(Fixture("tumor.denoisedCR.tsv"));
    const struct {
        const char* name;
        std::string bytes;
        ELoadError error;
        const char* part;
    } cases[] = {
        {"twice.cnr.gz", GzipBytes(GzipBytes(ReadFile(Fixture("S1.cnr")))), ELoadError::GzipTwice,
         "gzip-compressed twice"},
        {"sam.tsv", gatk.substr(0, gatk.find("CONTIG")), ELoadError::OnlyPreamble,
         "only \"@\" lines and no column header"},
        {"seg.tsv",
         "@RG\tID:x\tSM:T\nCONTIG\tSTART\tEND\tNUM_POINTS_COPY_RATIO\tMEAN_LOG2_COPY_RATIO\n"
         "chr1\t1\t1000\t10\t0.1\n",
         ELoadError::GatkSegments, "GATK segments"},
        {"no-gene.cnr", "chromosome\tstart\tend\tlog2\tdepth\nchr1\t1000\t2000\t0.1\t3\n",
         ELoadError::BinHeader,
         "looks like that of cnvkit bin ratios but lacks the column \"gene\""},
        {"no-log2.tsv", "CONTIG\tSTART\tEND\tCOPY_RATIO\tX\nchr1\t1\t1000\t0.1\t3\n",
         ELoadError::BinHeader,
         "looks like that of GATK copy ratios but lacks the column \"LOG2_COPY_RATIO\""},
        {"order.tsv", "chromosome\tstart\tend\tfeature\nchr1\t1\t1000\tf\n", ELoadError::BinHeader,
         "looks like that of QDNAseq bins but lacks the first columns"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path(c.name);
        WriteFile(path, c.bytes);
        CLoadedTable t;
        EXPECT_FALSE(t.Load(path)) << c.name;
        EXPECT_EQ(t.report.error, c.error) << c.name;
        EXPECT_NE(LoadErrorReason(t.report).find(c.part), std::string::npos) << LoadErrorReason(t.report);
    }
    // A Levelmap table whose samples are named like columns of a bin file
    // is still one.
    WriteFile(dir.Path("t.txt"), "pID\tName\tChr\tPos\tstart\tend\np1\tp1\t1\t1\t0.5\t0.1\n");
    CLoadedTable t;
    ASSERT_TRUE(t.Load(dir.Path("t.txt"))) << LoadErrorReason(t.report);
    EXPECT_EQ(t.m_format, EInputFormat::Levelmap);
}

// A UTF-8 byte-order mark before any format's header is passed over: the
// load is the one without it, line by line and in chunks, plain and gzip.
TEST(HostileInput, AByteOrderMarkIsSkippedBeforeEveryFormat) {
    CTempDir dir;
    WriteFile(dir.Path("table.txt"), ReadFile(LEVELMAP_SOURCE_DIR "/examples/coriell.txt"));
    const std::vector<std::string> sources = {
        Fixture("S1.cnr"),          Fixture("tumor.denoisedCR.tsv"), Fixture("Tumor_LogR.txt"),
        Fixture("cohort.bins.tsv"), Fixture("cohort.igv"),           Fixture("FullDataTable.txt"),
        dir.Path("table.txt")};
    for (const std::string& source : sources) {
        const std::string name = std::filesystem::path(source).filename().string();
        const std::string plain = ReadFile(source);
        CLoadedTable without;
        ASSERT_TRUE(without.Load(source)) << name;
        for (const bool gzip : {false, true}) {
            const std::string marked = "\xEF\xBB\xBF" + plain;
            const std::string path = dir.Path((gzip ? "gz-" : "bom-") + name);
            WriteFile(path, gzip ? GzipBytes(marked, 50) : marked);
            CLoadedTable with;
            std::vector<std::string> one;
            ASSERT_TRUE(LoadBothWays(path, with, &one)) << name << ": " << LoadErrorReason(with.report);
            // The sample of a one-sample format is named after its file.
            const bool namedByFile =
                without.m_sampleNames.size() == 1 &&
                without.m_sampleNames[0] == std::filesystem::path(source).stem().string();
            auto described = [&](std::vector<std::string> d) {
                if (namedByFile)
                    d.erase(std::remove_if(
                                d.begin(), d.end(),
                                [](const std::string& x) { return x.starts_with("sample "); }),
                            d.end());
                return d;
            };
            const std::vector<std::string> got = described(Describe(with));
            EXPECT_EQ(got, described(Describe(without))) << name;
            EXPECT_EQ(described(one), got) << name;
        }
    }
}

// A quoted field holding a tab is one field in every format, in the header
// and in data lines, and also as the header's last field; the same file
// without the quoted tab loads as before.
TEST(HostileInput, QuotedTabsStayInTheirField) {
    CTempDir dir;
    const struct {
        const char* name;
        std::string quoted;
        std::string plain;
    } cases[] = {
        {"gene.cnr",
         "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n"
         "chr1\t0\t1000\t\"A\tB\"\t1\t0.5\t1\nchr1\t1000\t2000\tC\t1\t-0.5\t1\n",
         "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n"
         "chr1\t0\t1000\t\"A B\"\t1\t0.5\t1\nchr1\t1000\t2000\tC\t1\t-0.5\t1\n"},
        {"bins.tsv",
         "feature\tchromosome\tstart\tend\t\"S\t1\"\tS2\n\"f\t1\"\t1\t1\t1000\t0.1\t0.2\n",
         "feature\tchromosome\tstart\tend\t\"S 1\"\tS2\n\"f 1\"\t1\t1\t1000\t0.1\t0.2\n"},
        {"last.txt", "pID\tName\tChr\tPos\ta\t\"b\tc\"\np1\tp1\t1\t1\t0.5\t0.25\n",
         "pID\tName\tChr\tPos\ta\t\"b c\"\np1\tp1\t1\t1\t0.5\t0.25\n"},
    };
    for (const auto& c : cases) {
        WriteFile(dir.Path(std::string("q-") + c.name), c.quoted);
        WriteFile(dir.Path(std::string("p-") + c.name), c.plain);
        CLoadedTable quoted;
        CLoadedTable plain;
        std::vector<std::string> one;
        ASSERT_TRUE(LoadBothWays(dir.Path(std::string("q-") + c.name), quoted, &one)) << c.name;
        ASSERT_TRUE(plain.Load(dir.Path(std::string("p-") + c.name))) << c.name;
        // The tab becomes a space, with a warning; nothing else differs.
        std::vector<std::string> got = Describe(quoted);
        ASSERT_FALSE(got.empty());
        EXPECT_NE(got.back().find("a tab or a line end"), std::string::npos) << got.back();
        got.pop_back();
        std::vector<std::string> expected = Describe(plain);
        // The one-sample format's sample is named after its file.
        for (std::string& s : got)
            if (s == "sample q-gene")
                s = "sample p-gene";
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_EQ(Warnings(plain).find("double quote"), std::string::npos) << c.name;
    }
}

// Tabs and line ends in names (a quoted id, a file name) are replaced by a
// space, with one warning, so that every output keeps its lines and fields.
TEST(HostileInput, NamesWithTabsAndLineEndsKeepTheOutputsWhole) {
    CTempDir dir;
    const std::string input = dir.Path("a\nb.cnr");
    WriteFile(input, "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n"
                     "\"chr1\"\t0\t1000\t\"G\t1\"\t1\t0.9\t1\n"
                     "chr1\t1000\t2000\tG2\t1\t0.9\t1\nchr1\t2000\t3000\tG3\t1\t0\t1\n"
                     "chr2\t0\t1000\tG4\t1\t0\t1\n");
    CLoadedTable t;
    ASSERT_TRUE(t.Load(input)) << LoadErrorReason(t.report);
    EXPECT_EQ(t.m_sampleNames, std::vector<std::string>{"a b"});
    EXPECT_EQ(std::string(t.m_probes[0]->m_strName.View()), "G 1");
    const std::string warnings = Warnings(t);
    EXPECT_NE(warnings.find("2 names hold a tab or a line end, which the output files cannot "
                            "hold; each was replaced by a space, the first \"a?b\" (a sample "
                            "name)"),
              std::string::npos)
        << warnings;
    const SProcess p = RunShell(Cli({"--seg", "--markers", "--summary", "--quiet", "--threshold",
                                     "1", "--name", "out", input}));
    ASSERT_EQ(p.status, 0) << p.output;
    for (const char* file :
         {"out.step.txt", "out.intrvl.txt", "out.seg", "out.markers.txt", "out.summary.txt"}) {
        const std::string text = ReadFile(dir.Path(file));
        size_t fields = 0;
        size_t lineStart = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n')
                continue;
            const std::string line = text.substr(lineStart, i - lineStart);
            const size_t count = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
            if (lineStart == 0)
                fields = count;
            EXPECT_EQ(count, fields) << file << ": " << line;
            lineStart = i + 1;
        }
    }
}

// Chromosomes that come back, bins that overlap the one before and bins that
// end before they start are each told once, with their count and first row;
// an ordinary bin file tells of none.
TEST(HostileInput, ChromosomesThatComeBackAndOverlappingBinsAreTold) {
    CTempDir dir;
    const std::string head = "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n";
    WriteFile(dir.Path("odd.cnr"), head + "chr1\t0\t1000\tA\t1\t0.1\t1\n"
                                          "chr1\t500\t1500\tB\t1\t0.1\t1\n"
                                          "chr2\t0\t1000\tC\t1\t0.1\t1\n"
                                          "chr1\t5000\t4000\tD\t1\t0.1\t1\n"
                                          "chr2\t2000\t3000\tE\t1\t0.1\t1\n");
    CLoadedTable odd;
    ASSERT_TRUE(odd.Load(dir.Path("odd.cnr")));
    const std::string w = Warnings(odd);
    for (const char* part :
         {"2 stretches of rows continue chromosomes met before another one, the first at data "
          "row 4 (chromosome 1, \"chr1:5001-4000\"); each stretch is segmented on its own, so the "
          "SEG rows of such a chromosome may overlap",
          "1 bin begins inside the bin before it, the first at data row 2 (chromosome 1, "
          "\"chr1:501-1500\" after a bin ending at 1000)",
          "1 bin ends before it starts, the first at data row 4 (\"chr1:5001-4000\")"})
        EXPECT_NE(w.find(part), std::string::npos) << w;
    CLoadedTable plain;
    ASSERT_TRUE(plain.Load(Fixture("S1.cnr")));
    for (const char* part : {"continue chromosome", "inside the bin", "before it starts"})
        EXPECT_EQ(Warnings(plain).find(part), std::string::npos) << part;
}

// Outputs take 0666 less the umask, or an existing file's read and write
// bits only: never setuid, setgid or execute bits from a planted file or
// from the target of a planted link.
TEST(HostileInput, OutputsNeverTakeAPlantedFilesSpecialBits) {
    CTempDir dir;
    const mode_t mask = ::umask(022);
    const std::string planted = dir.Path("planted");
    WriteFile(planted, "x");
    ::chmod(planted.c_str(), 04755);
    std::filesystem::create_symlink(planted, dir.Path("link.txt"));
    WriteFile(dir.Path("existing.txt"), "old");
    ::chmod(dir.Path("existing.txt").c_str(), 06775);
    WriteFile(dir.Path("plain.txt"), "old");
    ::chmod(dir.Path("plain.txt").c_str(), 0640);
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {
        {"link.txt", 0644}, {"existing.txt", 0664}, {"plain.txt", 0640}, {"new.txt", 0644}};
    for (const auto& c : cases) {
        CBufferedOutput out;
        ASSERT_TRUE(out.Open(dir.Path(c.name))) << c.name;
        out.Write("new\n");
        ASSERT_TRUE(out.Publish()) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(dir.Path(c.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755); // the link's target is left alone
}

// Every output folder is locked, /dev/shm too; only the named streams go
// without a lock.
TEST(HostileInput, EveryOutputFolderIsLocked) {
    for (const auto& [path, named] :
         std::vector<std::pair<std::string, bool>>{{"/dev/stdout", true},
                                                   {"/dev/stderr", true},
                                                   {"/dev/null", true},
                                                   {"/dev/fd/1", true},
                                                   {"/dev/fd/17", true},
                                                   {"/dev/fd/", false},
                                                   {"/dev/fd/1x", false},
                                                   {"/dev/shm/x.step.txt", false},
                                                   {"/dev/stdout2", false}})
        EXPECT_EQ(IsNamedStreamPath(path), named) << path;
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    std::string folder = "/dev/shm/levelmap-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    auto table = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(table->Load(LEVELMAP_SOURCE_DIR "/examples/coriell.txt"));
    const SOutputPaths paths = DeriveOutputPathsIn("coriell.txt", folder);
    CCalculateRun run;
    bool locked = false;
    run.m_openOutput = [&](const std::string& path,
                           std::string* reason) -> std::unique_ptr<CByteSink> {
        locked = locked || std::filesystem::exists(OutputLockPath(OutputStem(paths)));
        auto sink = std::make_unique<CFileSink>();
        if (!sink->Open(path)) {
            *reason = sink->Reason();
            return nullptr;
        }
        return sink;
    };
    std::unique_ptr<CLevelTable> result;
    EXPECT_EQ(run.Run(table, result, DefaultRunSettings(), paths), ERunOutcome::Done);
    EXPECT_TRUE(locked);
    std::filesystem::remove_all(folder);
}

// No output may be any of the inputs, not only the first.
TEST(HostileInput, NoInputIsEverAnOutput) {
    CTempDir dir;
    const std::string a = dir.Path("A.cnr");
    const std::string b = dir.Path("B.seg");
    WriteFile(a, ReadFile(Fixture("cohort-a.cnr")));
    WriteFile(b, ReadFile(Fixture("cohort-b.cnr")));
    const std::string before = ReadFile(b);
    SProcess p = RunShell(Cli({"--seg", "--name", "B", a, b}));
    EXPECT_EQ(p.status, 1) << p.output;
    EXPECT_NE(p.output.find(b + ": this is the input file"), std::string::npos) << p.output;
    EXPECT_EQ(ReadFile(b), before);
    // The ordinary join writes its files.
    p = RunShell(Cli({"--seg", "--quiet", "--name", "C", a, b}));
    EXPECT_EQ(p.status, 0) << p.output;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("C.seg")));
}

// The command line's checks: names, numbers out of range, negative minDiff,
// standard input.
TEST(HostileInput, CommandLineChecks) {
    const std::string longName(241, 'n');
    const struct {
        std::vector<std::string> args;
        const char* part; // empty: accepted
    } cases[] = {
        {{"--name", "-x", "in.txt"}, "is not a file name the outputs can take"},
        {{"--name", "a\nb", "in.txt"}, "'a?b' is not a file name the outputs can take"},
        {{"--name", "--seg", "in.txt"}, "'--seg' is not a file name"},
        {{"--name", longName, "in.txt"}, "a name has 1 to 240 bytes"},
        {{"--name", longName.substr(1), "in.txt"}, ""},
        {{"--name", "ok", "in.txt"}, ""},
        {{"--threshold", "1e400", "in.txt"}, "--threshold: '1e400' is out of range"},
        {{"--min-diff", "1e39", "in.txt"}, "--min-diff: '1e39' is out of range"},
        {{"--min-diff", "abc", "in.txt"}, "--min-diff: 'abc' is not a number"},
        {{"--min-diff", "-1", "in.txt"}, "--min-diff: -1 is below 0"},
        {{"--min-diff", "0", "in.txt"}, ""},
        {{"--min-diff", "-0", "in.txt"}, ""},
        {{"-"}, "reading standard input ('-') needs --name"},
        {{"--name", "x", "-", "-"}, "'-' (standard input) is given more than once"},
        {{"--name", "x", "-"}, ""},
    };
    for (const auto& c : cases) {
        SCliOptions o;
        std::string error;
        const bool ok = ParseCliOptions(c.args, &o, &error);
        EXPECT_EQ(ok, *c.part == '\0') << c.args.front() << " " << error;
        if (!ok) {
            EXPECT_NE(error.find(c.part), std::string::npos) << error;
        }
    }
    // The same rule for the window's and the bindings' minDiff.
    float value = 1.0f;
    std::string why;
    EXPECT_FALSE(ReadMinDiffText("-0.5", &value, &why));
    EXPECT_EQ(value, 1.0f);
}

// "-" reads standard input, plain or gzip, from a pipe or a file, giving the
// files that the path gives.
TEST(HostileInput, StandardInputIsAnInput) {
    CTempDir dir;
    const std::string input = dir.Path("S1.cnr");
    WriteFile(input, ReadFile(Fixture("cohort-a.cnr")));
    WriteFile(dir.Path("S1.cnr.gz"), GzipBytes(ReadFile(input), 40));
    ASSERT_EQ(RunShell(Cli({"--quiet", "--seg", input})).status, 0);
    const std::string seg = ReadFile(dir.Path("S1.seg"));
    for (const std::string& how :
         {"cat '" + input + "' | ", "cat '" + input + ".gz' | ", "< '" + input + ".gz' "}) {
        const std::string cmd =
            how + Cli({"--quiet", "--seg", "--name", "S1", "--output-dir", dir.Path("out"), "-"});
        std::filesystem::create_directories(dir.Path("out"));
        const SProcess p = RunShell(cmd);
        ASSERT_EQ(p.status, 0) << how << p.output;
        // The sample is named "-", the rest is the same.
        std::string got = ReadFile(dir.Path("out/S1.seg"));
        std::string expected = seg;
        for (size_t at = 0; (at = expected.find("S1\t", at)) != std::string::npos; at += 2)
            expected.replace(at, 2, "-");
        EXPECT_EQ(got, expected) << how;
        std::filesystem::remove_all(dir.Path("out"));
    }
}

// A Levelmap table whose header begins with "#" or "@" looks like the
// preamble of another format until its first lines are read; the table is
// then read from its start out of the bytes already read, so that standard
// input (which cannot be read twice) loads as the file does.
TEST(HostileInput, PreambleLookingTableFromStandardInput) {
    CTempDir dir;
    const std::string input = dir.Path("t.txt");
    WriteFile(input, "#pID\tName\tChr\tPos\tS1\n"
                     "a\ta\t1\t10\t0.1\nb\tb\t1\t20\t0.2\nc\tc\t1\t30\t0.1\nd\td\t2\t10\t-0.3\n");
    ASSERT_EQ(RunShell(Cli({"--quiet", "--seg", input})).status, 0);
    const std::string seg = ReadFile(dir.Path("t.seg"));
    ASSERT_FALSE(seg.empty());
    std::filesystem::create_directories(dir.Path("out"));
    const SProcess p = RunShell("cat '" + input + "' | " +
                                Cli({"--quiet", "--seg", "--name", "t", "--output-dir",
                                     dir.Path("out"), "-"}));
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(ReadFile(dir.Path("out/t.seg")), seg);
}
