// The load on several threads against the line-by-line load: the same files,
// cut into chunks of many sizes (so that chunk ends fall on every byte), must
// give the same table in every respect.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "bench/TableGenerator.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"
#include "tests/support/LoadedTable.h"

namespace {

// Everything a load tells, one text per item, so that two loads compare
// item by item.
std::vector<std::string> Describe(const CLoadedTable& t, bool ok) {
    std::vector<std::string> d;
    d.push_back("ok " + std::to_string(ok) + " error " +
                std::to_string(static_cast<int>(t.report.error)) + " at line " +
                std::to_string(t.report.errorLine));
    d.push_back("probes " + std::to_string(t.m_nProbes) + " in list " +
                std::to_string(t.m_probes.size()) + " samples " + std::to_string(t.m_nSamples) +
                " short lines " + std::to_string(t.report.shortLines));
    for (const std::string& name : t.m_sampleNames)
        d.push_back("sample [" + name + "]");
    for (const SLoadWarning& w : t.report.warnings)
        d.push_back("warning " + std::to_string(static_cast<int>(w.kind)) + " count " +
                    std::to_string(w.count) + " line " + std::to_string(w.line) + " column [" +
                    w.column + "] text [" + w.text + "] chromosome " +
                    std::to_string(w.chromosome) + " previous " + std::to_string(w.previous) +
                    " comma " + std::to_string(w.decimalComma) + " field " +
                    std::to_string(w.field));
    for (const std::string& text : LoadWarningTexts(t.report))
        d.push_back("worded " + text);
    const size_t samples = t.m_nSamples > 0 ? static_cast<size_t>(t.m_nSamples) : 0;
    for (const CProbe p : t.m_probes) {
        std::string line = "probe [" + std::string(p->m_strID.View()) + "] [" +
                           std::string(p->m_strName.View()) + "] " + std::to_string(p->m_nChr) +
                           " " + std::to_string(p->m_nPos);
        for (size_t s = 0; s < samples; ++s) {
            std::uint32_t bits;
            std::memcpy(&bits, &p->m_values[s], sizeof bits);
            line += " " + std::to_string(bits) + "/" + std::to_string(p->m_valid[s]);
        }
        d.push_back(line);
    }
    return d;
}

struct SLoaded {
    std::vector<std::string> description;
    std::int64_t chunkedLines = 0;
    int probes = 0;
    int threads = 0;
};

// Loads path with the given job count and chunk size (0: the built-in ones).
SLoaded Load(const std::string& path, int jobs, size_t chunkBytes, size_t maxLine) {
    CLoadedTable t;
    t.options.jobs = jobs;
    t.options.chunkBytes = chunkBytes;
    if (maxLine > 0)
        t.options.maxLineLength = maxLine;
    const bool ok = t.Load(path);
    return {Describe(t, ok), t.report.chunkedLines, t.m_nProbes, t.report.loadThreads};
}

// The first item where two descriptions differ, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y)
            return "item " + std::to_string(i) + ":\n  line by line: " + x +
                   "\n  in chunks:    " + y;
    }
    return {};
}

constexpr size_t kChunkSizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 29, 64, 100, 257, 1000};

// Loads path line by line and in chunks of every size above with 2 and 3
// threads, expects the same table each time, and returns the most lines any
// chunked load read in chunks.
std::int64_t ExpectSameInChunks(const std::string& path, const std::string& name,
                                size_t maxLine = 0) {
    const SLoaded reference = Load(path, 1, 16, maxLine);
    EXPECT_EQ(reference.chunkedLines, 0) << name;
    std::int64_t most = 0;
    for (int jobs : {2, 3}) {
        for (size_t chunk : kChunkSizes) {
            const SLoaded chunked = Load(path, jobs, chunk, maxLine);
            EXPECT_EQ(FirstDifference(reference.description, chunked.description), "")
                << name << ", " << jobs << " threads, chunks of " << chunk << " bytes";
            most = std::max(most, chunked.chunkedLines);
        }
    }
    return most;
}

const std::string kHeader = "pID\tName\tChr\tPos\tS1\tS2\n";

// count plain probe lines, positions rising within chromosomes, each line
// ended by ends[i % size].
std::string ProbeLines(int count, const std::vector<std::string>& ends, int first = 0) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "p" + std::to_string(i) + "\tn" + std::to_string(i % 7) + "\t" +
                std::to_string(1 + i / 25) + "\t" + std::to_string(1000 + 37 * (i % 25)) + "\t" +
                std::to_string((i % 11) - 5) + ".25\t" + (i % 9 == 0 ? "NA" : "-0.5");
        text += ends[static_cast<size_t>(i) % ends.size()];
    }
    return text;
}

// A line of the plain form with its own fields.
std::string Line(const std::string& id, const std::string& chr, const std::string& pos,
                 const std::string& a, const std::string& b) {
    return id + "\tname\t" + chr + "\t" + pos + "\t" + a + "\t" + b + "\n";
}

struct SCase {
    const char* name;
    std::string text;
    // Some lines must be read in chunks (false: the whole file falls to the
    // line reader).
    bool someChunked = true;
    // Every line must be read in chunks.
    bool allChunked = false;
    size_t maxLine = 0;
};

std::vector<SCase> Cases() {
    const std::vector<std::string> lf = {"\n"};
    std::vector<SCase> cases;
    cases.push_back({"plain", kHeader + ProbeLines(60, lf), true, true});
    cases.push_back({"CR LF", "a\tb\tc\td\tS1\tS2\r\n" + ProbeLines(40, {"\r\n"}), true, true});
    cases.push_back(
        {"CR runs then LF", kHeader + ProbeLines(40, {"\r\r\n", "\r\r\r\n"}), true, true});
    cases.push_back({"lone CR", "a\tb\tc\td\tS1\tS2\r" + ProbeLines(40, {"\r"}), true, true});
    // The data start inside a run of CRs: its first line is empty.
    cases.push_back(
        {"header ends in two CRs", "a\tb\tc\td\tS1\tS2\r\r" + ProbeLines(20, {"\r"}), true, true});
    cases.push_back(
        {"mixed line ends", kHeader + ProbeLines(50, {"\n", "\r\n", "\r", "\r\r\n"}), true, true});
    // Two CRs before a probe make an empty line, which ends the data.
    cases.push_back({"CR CR before text ends the data",
                     kHeader + ProbeLines(30, {"\r\n", "\r"}) + "p\tn\t1\t1\t1\t1\r\r" +
                         ProbeLines(20, {"\r"}) + "\r\r\r",
                     true});
    cases.push_back({"end of data in the middle",
                     kHeader + ProbeLines(30, lf) + "\n" + ProbeLines(5, lf) + "\n \t \n\n" +
                         ProbeLines(5, {"\r\n"}) + "x",
                     true});
    cases.push_back({"tab-led line ends the data",
                     kHeader + ProbeLines(25, lf) + "\tp\t1\t1\t1\t1\n" + ProbeLines(25, lf),
                     true});
    cases.push_back(
        {"end of data as the last line", kHeader + ProbeLines(25, lf) + "\n", true, true});
    cases.push_back(
        {"end of data on the first line", kHeader + "\n" + ProbeLines(25, lf), true, true});
    {
        // Positions that go down, within a run and across runs (not counted).
        std::string text = kHeader;
        for (int i = 0; i < 60; ++i)
            text += Line("d" + std::to_string(i), std::to_string(1 + i / 20),
                         std::to_string(i % 7 == 3 ? 5 : 100 + i), "0.1", "0.2");
        cases.push_back({"positions go down", text, true, true});
    }
    {
        // Odd values, chromosomes and positions all through the file: the
        // first of each must be the earliest.
        const char* odd[] = {"na", "0,5", "1.5abc", "2e13", "-1e39", "-3e12", "N/A", "", "x"};
        std::string text = kHeader;
        for (int i = 0; i < 70; ++i) {
            const std::string chr = i % 13 == 5 ? "Un" : (i % 17 == 3 ? "chrX" : "3");
            const std::string pos = i % 11 == 4 ? "1,000" : (i % 19 == 7 ? "7kb" : "500");
            text += Line("o" + std::to_string(i), chr, pos, odd[i % 9], odd[(i * 5 + 2) % 9]);
        }
        cases.push_back({"odd values all through", text, true, true});
    }
    {
        std::string text = kHeader;
        for (int i = 0; i < 40; ++i)
            text += i % 6 == 2   ? "s" + std::to_string(i) + "\n"
                    : i % 6 == 4 ? "s" + std::to_string(i) + "\tn\t5\t" + std::to_string(i) + "\n"
                                 : Line("s" + std::to_string(i), "5", std::to_string(i * 10), "0.5",
                                        "1\textra\tfields");
        cases.push_back({"short and long lines", text, true, true});
    }
    // Every line starts outside quotes, so lines with double quotes are read
    // in chunks like any other.
    cases.push_back(
        {"quote late",
         kHeader + ProbeLines(50, lf) + "q\t\"a\tb\"\t1\t9\t0.5\t0.5\n" + ProbeLines(10, lf, 50),
         true, true});
    // A quote left open on its line is cut at every tab and joins nothing.
    cases.push_back({"stray quotes",
                     kHeader + ProbeLines(30, lf) + "q\t\"5' flank\t1\t9\t0.5\t1\n" +
                         ProbeLines(10, {"\r\n"}, 30) + "r\t\"ok\tx\"\t1\t9\t\"1\t2\n" +
                         "s\tn\t1\t9\t\"a\tb\"\n" + ProbeLines(10, lf, 40) + "t\tn\t\"2\t9\t1\t2" +
                         std::string(1, '"') + "\n" + ProbeLines(10, lf, 50),
                     true, true});
    cases.push_back({"quote on the first data line",
                     kHeader + "\"q\"\tn\t1\t1\t1\t1\n" + ProbeLines(30, lf), true, true});
    cases.push_back({"quote left open in the header",
                     "pID\tName\tChr\tPos\tS1\t\"S2\tS3\n" + ProbeLines(30, lf), true, true});
    cases.push_back({"quote after the end of data",
                     kHeader + ProbeLines(30, lf) + "\n\"q\tr\"\t1\n" + ProbeLines(3, lf), true,
                     true});
    {
        SCase c{"line too long late",
                kHeader + ProbeLines(40, lf) + "long\t" + std::string(100, 'z') + "\t1\t1\t1\t1\n" +
                    ProbeLines(5, lf),
                true};
        c.maxLine = 60;
        cases.push_back(c);
    }
    {
        SCase c{"line too long after the end of data",
                kHeader + ProbeLines(40, lf) + "\n" + std::string(100, 'z') + "\n" +
                    ProbeLines(5, lf),
                true, true};
        c.maxLine = 60;
        cases.push_back(c);
    }
    {
        SCase c{"last line too long, without terminator",
                kHeader + ProbeLines(30, lf) + std::string(70, 'z'), true};
        c.maxLine = 60;
        cases.push_back(c);
    }
    cases.push_back({"long lines over many chunks",
                     kHeader + ProbeLines(10, lf) + "long\t" + std::string(3000, 'n') +
                         "\t2\t5\t1\t1\r\r\n" + ProbeLines(10, {"\r"}) + std::string(2000, 'm') +
                         "\t3\t1\t1\t1\n" + ProbeLines(10, lf),
                     true, true});
    cases.push_back(
        {"last line without terminator", kHeader + ProbeLines(30, lf) + "last\tn\t9", true, true});
    cases.push_back(
        {"ends in a run of CRs", kHeader + ProbeLines(30, lf) + "last\tn\t9\r\r\r", true, true});
    cases.push_back({"NUL bytes in data lines",
                     kHeader + ProbeLines(20, lf) + std::string("n\0l\tn\t1\t5\t0\0.5\t1\n", 17) +
                         ProbeLines(20, lf, 20),
                     true, true});
    cases.push_back(
        {"only blank lines after the header", kHeader + "\n\n  \n\r\n\t\n", true, true});
    cases.push_back({"one sample, one field per line",
                     "a\tb\tc\td\tS\n" + std::string("x\ny\nz\n") + ProbeLines(20, lf), true,
                     true});
    return cases;
}

TEST(ParallelLoad, SameAsLineByLineForEveryChunkSize) {
    CTempDir dir;
    for (const SCase& c : Cases()) {
        const std::string path = dir.Path("t.txt");
        WriteFile(path, c.text);
        const std::int64_t chunked = ExpectSameInChunks(path, c.name, c.maxLine);
        // The cases show what they should: where the file allows it, lines
        // were read in chunks; where not, none were.
        if (c.someChunked)
            EXPECT_GT(chunked, 0) << c.name;
        else
            EXPECT_EQ(chunked, 0) << c.name;
        if (c.allChunked) {
            // Every probe line (and the end-of-data line, if any).
            const SLoaded whole = Load(path, 2, 7, c.maxLine);
            EXPECT_GE(whole.chunkedLines, whole.probes) << c.name;
            EXPECT_LE(whole.chunkedLines, whole.probes + 1) << c.name;
        }
    }
}

TEST(ParallelLoad, CompressedFileSameAsPlainForEveryChunkSize) {
    // A compressed file is decompressed on one thread into chunks that the
    // others read; whatever the chunks cannot read goes back to the line
    // reader. Every case, in one gzip member and in many, must load as the
    // plain file does line by line.
    CTempDir dir;
    for (const SCase& c : Cases()) {
        const std::string plain = dir.Path("t.txt");
        WriteFile(plain, c.text);
        const SLoaded reference = Load(plain, 1, 16, c.maxLine);
        for (size_t member : {size_t{0}, size_t{37}}) {
            const std::string packed = dir.Path("t.txt.gz");
            WriteFile(packed, GzipBytes(c.text, member));
            const std::string what =
                std::string(c.name) + (member == 0 ? ", one member" : ", members");
            EXPECT_EQ(
                FirstDifference(reference.description, Load(packed, 1, 16, c.maxLine).description),
                "")
                << what << ", line by line";
            std::int64_t chunked = 0;
            for (int jobs : {2, 3}) {
                for (size_t chunk : kChunkSizes) {
                    const SLoaded loaded = Load(packed, jobs, chunk, c.maxLine);
                    EXPECT_EQ(FirstDifference(reference.description, loaded.description), "")
                        << what << ", " << jobs << " threads, chunks of " << chunk << " bytes";
                    chunked = std::max(chunked, loaded.chunkedLines);
                }
            }
            if (c.someChunked)
                EXPECT_GT(chunked, 0) << what;
            else
                EXPECT_EQ(chunked, 0) << what;
        }
    }
}

TEST(ParallelLoad, CompressedGeneratedTableInChunks) {
    // A table large enough for many chunks of the built-in size, as bgzip
    // writes it, and with CR LF line ends in many small members.
    CTempDir dir;
    const std::string plain = dir.Path("gen.txt");
    ASSERT_TRUE(WriteGeneratedTable(plain, 150000, 3, 17));
    const std::string text = ReadFile(plain);
    const SLoaded reference = Load(plain, 1, 0, 0);
    const std::string packed = dir.Path("gen.txt.gz");
    WriteFile(packed, GzipBytes(text, 65280, true));
    const SLoaded chunked = Load(packed, 3, size_t{1} << 20, 0);
    EXPECT_EQ(chunked.chunkedLines, chunked.probes);
    EXPECT_EQ(chunked.threads, 3);
    EXPECT_EQ(FirstDifference(reference.description, chunked.description), "");
    std::string crlf;
    for (char ch : text) {
        if (ch == '\n')
            crlf += '\r';
        crlf += ch;
    }
    WriteFile(plain, crlf);
    WriteFile(packed, GzipBytes(crlf, 4093));
    EXPECT_EQ(
        FirstDifference(Load(plain, 1, 0, 0).description, Load(packed, 2, 70001, 0).description),
        "");
}

TEST(ParallelLoad, LateFallbackKeepsTheChunksBeforeIt) {
    // A line too long late in the file: the lines before it are read in
    // chunks, the rest line by line (which reports it).
    CTempDir dir;
    const std::string path = dir.Path("t.txt");
    WriteFile(path, kHeader + ProbeLines(200, {"\n"}) + "q\t" + std::string(90, 'z') +
                        "\t1\t9\t0.5\t0.5\n" + ProbeLines(50, {"\n"}, 200));
    const SLoaded chunked = Load(path, 2, 64, 80);
    EXPECT_GT(chunked.chunkedLines, 150);
    EXPECT_LT(chunked.chunkedLines, 201);
    EXPECT_EQ(FirstDifference(Load(path, 1, 0, 80).description, chunked.description), "");
    // With every line read in chunks, the joined count is the whole file.
    WriteFile(path, kHeader + ProbeLines(200, {"\n"}));
    EXPECT_EQ(Load(path, 2, 64, 0).chunkedLines, 200);
}

TEST(ParallelLoad, GeneratedTablesAndThreadCounts) {
    CTempDir dir;
    const std::string path = dir.Path("gen.txt");
    ASSERT_TRUE(WriteGeneratedTable(path, 6000, 3, 41));
    const SLoaded reference = Load(path, 1, 0, 0);
    for (int jobs : {2, 3, 5}) {
        for (size_t chunk : {size_t{997}, size_t{4096}, size_t{65536}}) {
            const SLoaded chunked = Load(path, jobs, chunk, 0);
            EXPECT_GT(chunked.chunkedLines, 5000) << jobs << " " << chunk;
            EXPECT_EQ(FirstDifference(reference.description, chunked.description), "")
                << jobs << " threads, chunks of " << chunk;
        }
    }
    // The same table with CR LF line ends and odd values in random places.
    std::string text = ReadFile(path);
    std::string converted;
    std::mt19937 random(7);
    for (char c : text) {
        if (c == '\n')
            converted += random() % 3 == 0 ? "\r\r\n" : "\r\n";
        else if (c == '5' && random() % 500 == 0)
            converted += "5x";
        else
            converted += c;
    }
    WriteFile(path, converted);
    const SLoaded convertedReference = Load(path, 1, 0, 0);
    EXPECT_EQ(FirstDifference(convertedReference.description, Load(path, 4, 3001, 0).description),
              "");
    // As many threads as asked for when the chunks are set (and there are
    // enough of them).
    EXPECT_EQ(Load(path, 4, 3001, 0).threads, 4);
    EXPECT_EQ(Load(path, 4, converted.size() / 3, 0).threads, 3);
    // One job, or a small file with the built-in chunk size, reads line by
    // line.
    for (const SLoaded& lineByLine :
         {Load(path, 1, 100, 0), Load(path, 2, 0, 0), Load(path, 0, 0, 0)}) {
        EXPECT_EQ(lineByLine.chunkedLines, 0);
        EXPECT_EQ(lineByLine.threads, 0);
    }
}

TEST(ParallelLoad, LargeTableFillsWholeStoreBlocks) {
    // Enough probes per thread for the stores' large (mapped) blocks, whose
    // untouched ends are given back after the load.
    CTempDir dir;
    const std::string path = dir.Path("large.txt");
    ASSERT_TRUE(WriteGeneratedTable(path, 240000, 2, 3));
    const SLoaded reference = Load(path, 1, 0, 0);
    const SLoaded chunked = Load(path, 2, size_t{1} << 20, 0);
    EXPECT_EQ(chunked.threads, 2);
    EXPECT_EQ(chunked.chunkedLines, chunked.probes);
    EXPECT_EQ(FirstDifference(reference.description, chunked.description), "");
}

// The load tells how many bytes it has read: now and then, never going
// down, one call at a time, and at the end the whole file; the same line by
// line and in chunks on several threads, up to an end-of-data line (the
// lines after it are still read, to be counted), and not at all without a
// listener.
TEST(ParallelLoad, ProgressInBytesGrowsToTheFileSize) {
    CTempDir dir;
    const std::string path = dir.Path("progress.txt");
    ASSERT_TRUE(WriteGeneratedTable(path, 120000, 3, 9));
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    ASSERT_GT(size, std::int64_t{4} << 20);
    const std::string ended = dir.Path("ended.txt");
    WriteFile(ended, ReadFile(path) + "\nafter\tthe\tend\n");
    const std::int64_t endedSize = static_cast<std::int64_t>(std::filesystem::file_size(ended));
    // A compressed file tells its compressed bytes read, of its own size.
    const std::string packed = dir.Path("progress.txt.gz");
    WriteFile(packed, GzipBytes(ReadFile(path), 1 << 16));
    const std::int64_t packedSize = static_cast<std::int64_t>(std::filesystem::file_size(packed));
    struct SProgressCase {
        const std::string* path;
        std::int64_t size;
        int jobs;
        size_t chunkBytes;
    } cases[] = {{&path, size, 1, 0},
                 {&path, size, 2, size_t{1} << 20},
                 {&path, size, 3, 100000},
                 {&ended, endedSize, 1, 0},
                 {&ended, endedSize, 2, size_t{1} << 20},
                 {&packed, packedSize, 1, 0},
                 {&packed, packedSize, 2, size_t{1} << 20}};
    for (const SProgressCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, chunks of " + std::to_string(c.chunkBytes));
        CLoadedTable t;
        t.options.jobs = c.jobs;
        t.options.chunkBytes = c.chunkBytes;
        std::vector<std::pair<std::int64_t, std::int64_t>> told;
        std::atomic<int> inside{0};
        bool overlapped = false;
        t.options.onProgress = [&](std::int64_t done, std::int64_t total) {
            overlapped = overlapped || inside.fetch_add(1) != 0;
            told.emplace_back(done, total);
            inside.fetch_sub(1);
        };
        ASSERT_TRUE(t.Load(*c.path));
        EXPECT_FALSE(overlapped);
        ASSERT_GE(told.size(), 3u);
        for (size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].second, c.size) << i;
            EXPECT_LE(told[i].first, c.size) << i;
            if (i > 0) {
                EXPECT_GE(told[i].first, told[i - 1].first) << i;
            }
        }
        EXPECT_EQ(told.back().first, c.size);
    }
}

TEST(ParallelLoad, AThreadThatCannotStartIsNoFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
#endif
    CTempDir dir;
    const std::string path = dir.Path("gen.txt");
    ASSERT_TRUE(WriteGeneratedTable(path, 3000, 2, 8));
    const SLoaded reference = Load(path, 1, 0, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!LimitAddressSpaceToNearlyUsed())
            ::_exit(4);
        const SLoaded limited = Load(path, 3, 4096, 0);
        ::_exit(limited.description != reference.description ? 1
                : limited.threads != 1                       ? 2
                : limited.chunkedLines < 2000                ? 3
                                                             : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "a thread could still start under the memory limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
