/*
 * Exercises the text-table loader and the column store behind a probe table. Loader tests write a
 * small file into a temporary folder and load it through LoadText into a CLoadedTable. They then
 * check the refusal error and its reason, each probe's ID, name, chromosome, position, values and
 * validity flags, and each warning's kind, count, first place and text. Step-file tests write a
 * loaded table back out, with and without the #Amp and #Del columns. The CProbeColumns tests build
 * rows with AddRow beside a plain model of what each row should read back as, then check round
 * trips, shared text bytes, copies that share position and chromosome columns but not values, the
 * text size limit, and IDs made from a place.
 */
#include "data/ProbeTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "TestUtil.h"
#include "data/TableWriter.h"
#include "load/LoadWarnings.h"
#include "tests/support/LoadedTable.h"

namespace {

// A probe's arrays, for a table of two samples.
std::vector<float> Values(const CProbe& p) {
    // Reads the first two samples only, so the probe must come from a table of at least two
    // samples.
    return {p.m_values.data(), p.m_values.data() + 2};
}
std::vector<std::uint8_t> Flags(const CProbe& p) {
    return {p.m_valid.data(), p.m_valid.data() + 2};
}

// Always writes to the same table.txt, so each call replaces the previous input. ok, when given,
// receives Load's result, and the table is returned either way so its report can be inspected.
std::unique_ptr<CLoadedTable> LoadText(const CTempDir& dir, const std::string& text,
                                       bool* ok = nullptr) {
    const std::string path = dir.Path("table.txt");
    WriteFile(path, text);
    auto table = std::make_unique<CLoadedTable>();
    const bool loaded = table->Load(path);
    if (ok != nullptr)
        *ok = loaded;
    return table;
}

TEST(ProbeTable, LoadFailures) {
    CTempDir dir;
    // Each case pairs input text with the error the load must report. A one-field header such as
    // an empty line counts as a short header, as do four fields.
    const struct {
        const char* name;
        std::string text;
        ELoadError error;
    } cases[] = {
        {"empty file", "", ELoadError::Empty},
        {"four header fields", "a\tb\tc\td\n1\t1\t1\t1\t0.5\n", ELoadError::ShortHeader},
        {"one field", "\n", ELoadError::ShortHeader},
    };
    for (const auto& c : cases) {
        bool ok = true;
        auto t = LoadText(dir, c.text, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(t->report.error, c.error) << c.name;
        // A failed load must leave no probes behind.
        EXPECT_EQ(t->m_nProbes, 0) << c.name;
    }
    CLoadedTable missing;
    EXPECT_FALSE(missing.Load(dir.Path("no-such-file.txt")));
    EXPECT_EQ(missing.report.error, ELoadError::CannotOpen);
    // A folder is no file to read (and no empty one).
    CLoadedTable folder;
    // The temporary folder itself is passed as the path, so the load meets a folder rather than a
    // missing file.
    EXPECT_FALSE(folder.Load(dir.Root().string()));
    EXPECT_EQ(folder.report.error, ELoadError::Folder);
}

// Levelmap's own outputs opened as input are refused, with what to open
// instead: they would load levels (and the #Amp and #Del counts) as samples.
// A table whose samples merely bear such names still loads.
TEST(ProbeTable, LevelmapResultFilesAreRefused) {
    CTempDir dir;
    // One probe row with four values, enough fields for the widest header below.
    const std::string probes = "p1\tp1\t1\t100\t0.5\t0\t1\t0\n";
    // Refused cases are told apart either by the name's ending (.step.txt, .intrvl.txt.gz) or by a
    // header laid out as a result file. A table whose samples are merely called #Amp or Level, or
    // a file merely named steps.txt, must still load.
    const struct {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"t.txt", "pID\tName\tChr\tPos\tS\t#Amp\t#Del\n" + probes, true},
        {"t.step.txt", "pID\tName\tChr\tPos\tS\tT\tU\tV\n" + probes, true},
        {"t.intrvl.txt.gz", "pID\tName\tChr\tPos\tS\tT\tU\tV\n" + probes, true},
        {"t.txt", "Sample\tChr\tBeg\tEnd\tProbes\tLevel\nS\t1\t100\t200\t2\t0.5\n", true},
        {"t.txt",
         "Sample\tName\tNoise\tScoreThreshold\tGainSegments\tLossSegments\n"
         "1\tS\t0.1\t8\t0\t0\n",
         true},
        {"t.txt", "pID\tName\tChr\tPos\t#Amp\tLevel\tSample\tBeg\n" + probes, false},
        {"steps.txt", "pID\tName\tChr\tPos\tS\tT\tU\tV\n" + probes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text.substr(0, 40));
        // Written plain: the name alone tells a .gz result file.
        WriteFile(dir.Path(c.name), c.text);
        CLoadedTable table;
        EXPECT_EQ(table.Load(dir.Path(c.name)), !c.refused);
        if (c.refused) {
            EXPECT_EQ(table.report.error, ELoadError::ResultFile);
            EXPECT_EQ(LoadErrorReason(table.report),
                      "this is a Levelmap result file; open its input table");
        }
    }
}

TEST(ProbeTable, FilesThatAreNotPlainTextTables) {
    CTempDir dir;
    const std::string header = "a\tb\tc\td\ts\n";
    // Each case holds raw bytes with an explicit length, since several contain zero bytes, plus
    // the error and the reason text the load must report.
    const struct {
        const char* name;
        std::string bytes;
        ELoadError error;
        const char* reason;
    } cases[] = {
        {"UTF-16 LE with mark",
         std::string("\xFF\xFE"
                     "a\0\t\0b\0\n\0",
                     10),
         ELoadError::Utf16, "the file is UTF-16 text; save it as plain text"},
        {"UTF-16 BE with mark", std::string("\xFE\xFF\0a\0\t\0b\0\n", 10), ELoadError::Utf16,
         "the file is UTF-16 text; save it as plain text"},
        {"UTF-16 without mark", std::string("a\0\t\0b\0\n\0", 8), ELoadError::Utf16,
         "the file is UTF-16 text; save it as plain text"},
        {"UTF-32 LE with mark", std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12), ELoadError::Utf32,
         "the file is UTF-32 text; save it as plain text"},
        {"UTF-32 BE with mark", std::string("\0\0\xFE\xFF\0\0\0a", 8), ELoadError::Utf32,
         "the file is UTF-32 text; save it as plain text"},
        {"header line too long", std::string(300, 'h') + "\n", ELoadError::LineTooLong,
         "line 1 is longer than 256 MiB"},
        {"data line too long", header + "p\tn\t1\t1\t0\n" + std::string(300, 'z'),
         ELoadError::LineTooLong, "line 3 is longer than 256 MiB"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path("t.txt");
        WriteFile(path, c.bytes);
        CLoadedTable t;
        t.options.maxLineLength = 100;
        EXPECT_FALSE(t.Load(path)) << c.name;
        EXPECT_EQ(t.report.error, c.error) << c.name;
        EXPECT_EQ(LoadErrorReason(t.report), c.reason) << c.name;
        EXPECT_EQ(t.m_nProbes, 0) << c.name;
    }
    // The same data, within the limit, loads.
    WriteFile(dir.Path("ok.txt"), header + "p\tn\t1\t1\t0\n");
    CLoadedTable ok;
    ok.options.maxLineLength = 100;
    EXPECT_TRUE(ok.Load(dir.Path("ok.txt")));
    EXPECT_EQ(LoadErrorReason(ok.report), "");
}

TEST(ProbeTable, FoldersPipesAndDevicesAreRefusedWithoutWaiting) {
    CTempDir dir;
    const std::string fifo = dir.Path("pipe");
    // Opening a named pipe for reading blocks until a writer appears, so the load must refuse it
    // without opening it for that check to return at all.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        ELoadError error;
        const char* reason;
    } cases[] = {
        {dir.Root().string(), ELoadError::Folder, "the file is a folder"},
        {fifo, ELoadError::Pipe,
         "the file is a pipe or socket, not a regular file; save the data to a file first"},
        {"/dev/zero", ELoadError::Device, "the file is a device, not a regular file"},
        {"/dev/null", ELoadError::Device, "the file is a device, not a regular file"},
        {dir.Path("none.txt"), ELoadError::CannotOpen, "the file cannot be opened"},
    };
    for (const auto& c : cases) {
        CLoadedTable t;
        EXPECT_FALSE(t.Load(c.path)) << c.path;
        EXPECT_EQ(t.report.error, c.error) << c.path;
        EXPECT_EQ(LoadErrorReason(t.report), c.reason) << c.path;
    }
}

TEST(ProbeTable, OddInputIsCountedWithItsFirstPlace) {
    CTempDir dir;
    bool ok = false;
    auto t = LoadText(dir,
                      "pID\tName\tChr\tPos\tS1\tS2\n"
                      "p1\tn\tchr1\t100\t0.5\t-0.25\n"   // line 2: plain
                      "p2\tn\tchr1\t50\tna\t0,5\n"       // 3: down; two values
                      "p3\tn\tUn\t1,000\t1.5abc\t2e13\n" // 4: chr, pos, value, huge
                      "p4\tn\t2\t10\t-3e12\t-1e39\n"     // 5: huge
                      "p5\tn\t2\t5\t1\n"                 // 6: short, down
                      "p6\tn\tUn\t7kb\t1\t1\n"           // 7: chr, pos
                      "\n"                               // 8: the end
                      "p7\tn\t1\t1\t1\t1\n"
                      " \t\t\n"
                      "p8\tn\t1\t1\t1\t1",
                      &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, 6);
    // "Un" is chromosome 0, and "1,000" is cut at the comma to 1.
    EXPECT_EQ(t->m_probes[2]->m_nChr, 0);
    EXPECT_EQ(t->m_probes[2]->m_nPos, 1);
    // "1.5abc" is cut at its trailing text but keeps the leading number.
    EXPECT_EQ(t->m_probes[2]->m_values[0], 1.5f);
    // "0,5" is read as 0.0, since a decimal comma is not understood.
    EXPECT_EQ(t->m_probes[1]->m_values[1], 0.0f);
    // -1e39 lies beyond the float range, so it is missing.
    EXPECT_EQ(t->m_probes[3]->m_valid[1], 0);

    struct SWant {
        ELoadWarning kind;
        std::int64_t count, line;
        const char* column;
        const char* text;
    };
    const SWant want[] = {
        {ELoadWarning::ShortLines, 1, 6, "", ""},
        {ELoadWarning::ValueNotNumber, 3, 3, "S1", "na"},
        {ELoadWarning::HugeValue, 3, 4, "S2", "2e13"},
        {ELoadWarning::ChromosomeNotNumber, 2, 4, "", "Un"},
        {ELoadWarning::PositionNotNumber, 2, 4, "", "1,000"},
        {ELoadWarning::PositionsDown, 2, 3, "", "50"},
        {ELoadWarning::DataAfterEnd, 2, 8, "", ""},
        // Chromosome 0 (Un) comes back after chromosome 2: data row 6, p6.
        {ELoadWarning::ChromosomeBack, 1, 6, "", "p6"},
    };
    ASSERT_EQ(t->report.warnings.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const SLoadWarning& w = t->report.warnings[i];
        EXPECT_EQ(w.kind, want[i].kind) << i;
        EXPECT_EQ(w.count, want[i].count) << i;
        EXPECT_EQ(w.line, want[i].line) << i;
        EXPECT_EQ(w.column, want[i].column) << i;
        EXPECT_EQ(w.text, want[i].text) << i;
    }
    // Set because "0,5" was among the non-numbers, which adds the decimal-comma note to the
    // warning text.
    EXPECT_TRUE(t->report.warnings[1].decimalComma);
    // The first drop in position is 50 after 100 on chromosome 1.
    EXPECT_EQ(t->report.warnings[5].chromosome, 1);
    EXPECT_EQ(t->report.warnings[5].previous, 100);

    const std::vector<std::string> texts = LoadWarningTexts(t->report);
    const std::vector<std::string> wantTexts = {
        "1 data lines have fewer fields than the header; their missing fields were read as "
        "empty (the first is line 6)",
        "3 sample values are not plain numbers and were read as 0.0 or cut at trailing text, "
        "the first \"na\" on line 3 in sample \"S1\" (a decimal comma is not read: 0,5 reads as "
        "0.0)",
        "3 sample values exceed 1e12 in magnitude, which swamps the sums of a chromosome run "
        "(beyond 3.4e38 a value is read as missing), the first \"2e13\" on line 4 in sample "
        "\"S2\"",
        "2 chromosome texts are not numbers and were read as chromosome 0, the first \"Un\" on "
        "line 4",
        "2 positions are not plain numbers and were read as 0 or cut at trailing text, the first "
        "\"1,000\" on line 4",
        "2 positions go down within a chromosome run, the first on line 3 (chromosome 1, "
        "position 50 after 100)",
        "Line 8 is empty or has an empty first field and ends the data; 2 non-empty lines after "
        "it were not read",
        "1 stretch of rows continues a chromosome met before another one, the first at data "
        "row 6 (chromosome 0, \"p6\"); each stretch is segmented on its own, so the SEG rows "
        "of such a chromosome may overlap",
    };
    EXPECT_EQ(texts, wantTexts);
}

// A probe name or sample name with a double quote it never closes spoils
// nothing: every line is read as if the quote were a plain character.
TEST(ProbeTable, AStrayQuoteSpoilsNoOtherLine) {
    CTempDir dir;
    std::string plain = "pID\tName\tChr\tPos\tS1\ttumour B\tS3\n";
    for (int i = 0; i < 30; ++i)
        plain += "p" + std::to_string(i) + "\t" + (i == 3 ? "5' flank" : "n") + "\t" +
                 std::to_string(1 + i / 10) + "\t" + std::to_string(100 * i) + "\t0." +
                 std::to_string(i % 10) + "\t-0.5\t" + (i % 4 == 0 ? "NA" : "1") + "\n";
    // The reference has names and sample names without quotes, values 0.0 to 0.9, and NA in every
    // fourth row of S3.
    const auto reference = LoadText(dir, plain);
    ASSERT_EQ(reference->m_nProbes, 30);
    ASSERT_TRUE(reference->report.warnings.empty());

    std::string stray = plain;
    // Inserts a quote, never closed, before a sample name in the header and before probe 3's name.
    // The result must match the reference apart from those two texts, and give one warning
    // counting both lines.
    stray.replace(stray.find("tumour B"), 0, "\"");
    stray.replace(stray.find("5' flank"), 0, "\"");
    bool ok = false;
    const auto t = LoadText(dir, stray, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, 30);
    ASSERT_EQ(t->m_nSamples, 3);
    EXPECT_EQ(t->m_sampleNames[1], "\"tumour B");
    for (int i = 0; i < 30; ++i) {
        const CProbe& a = *reference->m_probes[static_cast<size_t>(i)];
        const CProbe& b = *t->m_probes[static_cast<size_t>(i)];
        EXPECT_EQ(b.m_strName, i == 3 ? "\"5' flank" : "n") << i;
        EXPECT_EQ(b.m_nChr, a.m_nChr) << i;
        EXPECT_EQ(b.m_nPos, a.m_nPos) << i;
        for (size_t s = 0; s < 3; ++s) {
            EXPECT_EQ(b.m_values[s], a.m_values[s]) << i;
            EXPECT_EQ(b.m_valid[s], a.m_valid[s]) << i;
        }
    }
    EXPECT_EQ(LoadWarningTexts(t->report),
              std::vector<std::string>{
                  "2 lines hold a double quote that they do not close; they were cut at every "
                  "tab, the quote read as a plain character, the first on line 1 in field 6: "
                  "\"\"tumour B\""});
}

// Odd chromosome and position texts, and odd sample names: read as they
// always were, and told.
TEST(ProbeTable, ClampedMergedAndNamesAreTold) {
    CTempDir dir;
    bool ok = false;
    // Gives two sample names that are empty (columns 6 and 9) and two repeats (S1 at 7, S2 at 10).
    // Chromosomes and positions beyond 32 bits are clamped to the nearer end: 3000000000 becomes
    // 2147483647 and -1e10 becomes -2147483648. -2147483648 itself is in range and is not counted.
    auto t = LoadText(dir,
                      "pID\tName\tChr\tPos\tS1\t\tS1\tS2\t\tS2\n"
                      "p1\tn\tchr1_random\t100\t1\t1\t1\t1\t1\t1\n"
                      "p2\tn\t5abc\t3000000000\t1\t1\t1\t1\t1\t1\n"
                      "p3\tn\t99999999999\t-1e10\t1\t1\t1\t1\t1\t1\n"
                      "p4\tn\t-2147483649\t-2147483648\t1\t1\t1\t1\t1\t1\n",
                      &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, 4);
    EXPECT_EQ(t->m_probes[0]->m_nChr, 1);
    EXPECT_EQ(t->m_probes[1]->m_nChr, 5);
    EXPECT_EQ(t->m_probes[1]->m_nPos, 2147483647);
    EXPECT_EQ(t->m_probes[2]->m_nChr, 2147483647);
    EXPECT_EQ(t->m_probes[2]->m_nPos, -2147483647 - 1);
    EXPECT_EQ(t->m_probes[3]->m_nChr, -2147483647 - 1);
    EXPECT_EQ(t->m_probes[3]->m_nPos, -2147483647 - 1);
    EXPECT_EQ(LoadWarningTexts(t->report),
              (std::vector<std::string>{
                  "2 chromosome texts have text after their number and were merged into that "
                  "chromosome, the first \"chr1_random\" on line 2",
                  "2 chromosome numbers lie outside -2147483648 to 2147483647 and were read as "
                  "the nearer end, the first \"99999999999\" on line 4",
                  "2 positions lie outside -2147483648 to 2147483647 and were read as the nearer "
                  "end, the first \"3000000000\" on line 3",
                  "2 samples have an empty name in the header, the first in column 6 (a tab at "
                  "the end of the header adds one)",
                  "2 samples have the name of an earlier sample, which makes SEG rows and picture "
                  "names ambiguous, the first \"S1\" in columns 5 and 7",
              }));
}

TEST(ProbeTable, AHeaderWithoutProbesIsTold) {
    CTempDir dir;
    // The second text has an empty line right after the header; it ends the data, so the probe
    // after it is not read either.
    for (const char* text : {"a\tb\tc\td\tS\n", "a\tb\tc\td\tS\n\np1\tn\t1\t1\t1\n"}) {
        bool ok = false;
        auto t = LoadText(dir, text, &ok);
        ASSERT_TRUE(ok) << text;
        EXPECT_EQ(t->m_nProbes, 0);
        const std::vector<std::string> texts = LoadWarningTexts(t->report);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), kNoProbesText);
        EXPECT_EQ(std::string(kNoProbesText), "the table has no probes");
    }
}

TEST(ProbeTable, OrdinaryFilesLoadWithoutWarnings) {
    CTempDir dir;
    // Covers a missing value written as an empty field, X beside chrX, a value padded with spaces,
    // CRLF line ends, and trailing lines that are empty or white space only. None of these may
    // warn.
    const char* files[] = {
        "pID\tName\tChr\tPos\tS\np1\tn\t1\t10\t0.5\np2\tn\t1\t20\t-1e-3\np3\tn\t2\t5\tNA\n",
        // Positions may repeat, and a new run may start lower.
        "a\tb\tc\td\tS\r\np1\tn\tX\t10\t\r\np2\tn\tchrX\t10\t1E+2\r\np3\tn\t1\t1\t 2 \r\n",
        // A trailing empty line, and only white space after it.
        "a\tb\tc\td\tS\np1\tn\t1\t1\t1\n\n\t \n\n",
        // Quoted fields closed on their own line (a tab in a fixed
        // column's header, which no output writes); chromosome texts and
        // positions at the ends of the 32-bit range.
        "a\tb\t\"c\td\"\te\tS\np1\t\"n 1\"\t1\t-"
        "2147483648\t1\np2\t\"x\"\t2147483647\t2147483647\t1\n"
        "p3\tn\t-2147483648\t1\t1\n",
    };
    for (const char* text : files) {
        bool ok = false;
        auto t = LoadText(dir, text, &ok);
        ASSERT_TRUE(ok) << text;
        // The streamed message is evaluated only when the check fails, which is when at least one
        // warning text exists.
        EXPECT_EQ(t->report.warnings.size(), 0u) << text << LoadWarningTexts(t->report)[0];
        EXPECT_TRUE(LoadWarningTexts(t->report).empty()) << text;
    }
}

TEST(ProbeTable, ConvertedTwiceLineEndsLoad) {
    CTempDir dir;
    bool ok = false;
    // Every line ends in CR CR LF; both CRs must be dropped, or the sample name would be "s" plus
    // a CR.
    auto t = LoadText(dir, "a\tb\tc\td\ts\r\r\np1\tn\t1\t5\t0.5\r\r\np2\tn\t1\t6\t-0.5\r\r\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, 2);
    EXPECT_EQ(t->m_sampleNames[0], "s");
    EXPECT_EQ(t->m_probes[1]->m_values[0], -0.5f);
    EXPECT_TRUE(t->report.warnings.empty());
}

TEST(ProbeTable, HeaderOnlyAndSampleNames) {
    CTempDir dir;
    bool ok = false;
    // A header ending in a tab gives one sample with an empty name, and the load still succeeds.
    auto t = LoadText(dir, "w\tx\ty\tz\t\n", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(t->m_nProbes, 0);
    ASSERT_EQ(t->m_nSamples, 1);
    EXPECT_EQ(t->m_sampleNames[0], "");

    // The quotes stay in the kept name, so "s\t1" in quotes stays one sample and does not split
    // into two.
    t = LoadText(dir, "pID\tName\tChr\tPos\t\"s\t1\"\ts2\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nSamples, 2);
    // Kept whole; its tab, which no output could hold, is a space.
    EXPECT_EQ(t->m_sampleNames[0], "\"s 1\"");
    EXPECT_EQ(t->m_sampleNames[1], "s2");
}

TEST(ProbeTable, ProbeFieldsAndEndOfData) {
    CTempDir dir;
    const std::string text = "pID\tName\tChr\tPos\tA\tB\n"
                             "p1\tn1\t7\t12.9\t0.25\tNA\textra\n"
                             "p2\tn2\tX\t-7.9\t\t1.5abc\n"
                             " \tn3\t 7q\t1e3\tna\t-\n"
                             "p4\tn4\t3\t1.5E+2\r\n"
                             "\tignored\t1\t1\t1\t1\n"
                             "p5\tn5\t1\t1\t1\t1\n";
    bool ok = false;
    auto t = LoadText(dir, text, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, 4);
    const CProbe& p1 = *t->m_probes[0];
    EXPECT_EQ(p1.m_strID, "p1");
    EXPECT_EQ(p1.m_strName, "n1");
    EXPECT_EQ(p1.m_nChr, 7);
    // Positions with a fraction keep the whole part only: 12.9 gives 12 and -7.9 gives -7.
    EXPECT_EQ(p1.m_nPos, 12);
    EXPECT_EQ(Values(p1), (std::vector<float>{0.25f, 0.0f}));
    // Uppercase NA is missing, while the lowercase na of p3 below reads as a valid value.
    EXPECT_EQ(Flags(p1), (std::vector<std::uint8_t>{1, 0}));
    const CProbe& p2 = *t->m_probes[1];
    EXPECT_EQ(p2.m_nChr, 23); // X is the 23rd chromosome
    EXPECT_EQ(p2.m_nPos, -7);
    EXPECT_EQ(Values(p2), (std::vector<float>{0.0f, 1.5f}));
    // An empty field is missing; "1.5abc" is valid, cut to 1.5.
    EXPECT_EQ(Flags(p2), (std::vector<std::uint8_t>{0, 1}));
    const CProbe& p3 = *t->m_probes[2];
    EXPECT_EQ(p3.m_strID, " ");
    EXPECT_EQ(p3.m_nChr, 7);
    EXPECT_EQ(p3.m_nPos, 1000);
    // "na" and "-" are not numbers, but they are still valid, read as 0.0.
    EXPECT_EQ(Flags(p3), (std::vector<std::uint8_t>{1, 1}));
    // A short line: its absent samples are missing, not left over from the
    // line before.
    const CProbe& p4 = *t->m_probes[3];
    EXPECT_EQ(p4.m_nPos, 150);
    EXPECT_EQ(Flags(p4), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(t->report.shortLines, 1);
}

TEST(ProbeTable, ShortLinesReadAbsentFieldsAsEmpty) {
    CTempDir dir;
    bool ok = false;
    auto t = LoadText(dir,
                      "a\tb\tc\td\te\n"
                      "p1\tn1\t5\t100\t0.5\n"
                      "p2\n"
                      "p3\tn3\t5\n",
                      &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, 3);
    EXPECT_EQ(t->m_probes[1]->m_strName, "");
    EXPECT_EQ(t->m_probes[1]->m_nChr, 0);
    EXPECT_EQ(t->m_probes[1]->m_nPos, 0);
    EXPECT_EQ(t->m_probes[1]->m_valid[0], 0);
    EXPECT_EQ(t->m_probes[2]->m_nChr, 5);
    EXPECT_EQ(t->m_probes[2]->m_nPos, 0);
    EXPECT_EQ(t->report.shortLines, 2);
}

TEST(ProbeTable, OldMacLineEnds) {
    CTempDir dir;
    bool ok = false;
    // Lone CRs separate the lines, and the last line has no line end at all.
    auto t = LoadText(dir, "a\tb\tc\td\ts\rp1\tn\t1\t5\t0.5\rp2\tn\t1\t6\t-0.5", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(t->m_nSamples, 1);
    EXPECT_EQ(t->m_nProbes, 2);
}

TEST(ProbeTable, TwentyThousandSamples) {
    CTempDir dir;
    std::string header = "pID\tName\tChr\tPos";
    std::string line = "p\tn\t1\t1";
    for (int s = 0; s < 20000; ++s) {
        header += "\tS" + std::to_string(s);
        // Sample s gets (s % 10) + 0.5, so the last sample, 19999, holds 9.5.
        line += "\t" + std::to_string(s % 10) + ".5";
    }
    bool ok = false;
    auto t = LoadText(dir, header + "\n" + line + "\n", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(t->m_nSamples, 20000);
    EXPECT_EQ(t->m_sampleNames[19999], "S19999");
    EXPECT_EQ(t->m_probes[0]->m_values[19999], 9.5f);
}

TEST(ProbeTable, DeepCopy) {
    CTempDir dir;
    auto source = LoadText(dir, "a\tb\tc\td\tS\np1\tn1\t1\t10\t0.5\np2\tn2\t2\t20\tNA\n");
    // The copy must own its probes: writing to it leaves the source unchanged, and it must still
    // read correctly after the source is destroyed.
    auto copy = std::make_unique<CLoadedTable>(*source);
    EXPECT_EQ(copy->m_nProbes, 2);
    EXPECT_EQ(copy->m_nSamples, 1);
    EXPECT_EQ(copy->m_sampleNames, source->m_sampleNames);
    copy->m_probes[0]->m_values[0] = 9.0f;
    EXPECT_EQ(source->m_probes[0]->m_values[0], 0.5f);
    source.reset();
    EXPECT_EQ(copy->m_probes[1]->m_strID, "p2");
    EXPECT_EQ(copy->m_probes[1]->m_strName, "n2");
    EXPECT_EQ(copy->m_probes[1]->m_valid[0], 0);
    EXPECT_EQ(copy->m_probes[1]->m_nPos, 20);
    EXPECT_EQ(copy->m_probes[1]->m_nChr, 2);
}

TEST(ProbeTable, TextsOfEveryLengthAndEmptyOnes) {
    CTempDir dir;
    std::string text = "a\tb\tc\td\tS\n";
    // Lengths at both sides of 255 and 256, plus a 70000-byte text and one of 2 << 20 = 2097152
    // bytes. Each ID gets an "x", so IDs are never empty, while names of length 0 are.
    const size_t lengths[] = {0, 1, 254, 255, 256, 70000, 2 << 20};
    for (size_t n : lengths)
        text += std::string(n, 'i') + "x\t" + std::string(n, 'n') + "\t1\t1\t1\n";
    text += "p\t\t1\t1\t1\n";
    bool ok = false;
    auto t = LoadText(dir, text, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nProbes, static_cast<int>(std::size(lengths)) + 1);
    // Reads back from a copy whose source is already destroyed, so every text must live in the
    // copy.
    auto copy = std::make_unique<CLoadedTable>(*t);
    t.reset();
    for (size_t i = 0; i < std::size(lengths); ++i) {
        const CProbe& p = *copy->m_probes[i];
        EXPECT_EQ(p.m_strID, std::string(lengths[i], 'i') + "x") << i;
        EXPECT_EQ(p.m_strName.size(), lengths[i]) << i;
        EXPECT_EQ(std::string_view(p.m_strName), std::string(lengths[i], 'n')) << i;
    }
    EXPECT_TRUE(copy->m_probes.back()->m_strName.empty());
    EXPECT_TRUE(CProbeText().empty());
}

TEST(StepFile, LayoutWithAndWithoutPenetrance) {
    CTempDir dir;
    auto t = LoadText(dir, "x\ty\tz\tw\tS1\tS2\tS3\n"
                           "p1\tn 1\t1\t100\t0.25\t-0.5\t0\n"
                           "p2\tn2\t2\t200\tNA\t-0\t1e-7\n");
    // Stores negative zero in p2's S2, so the output must print its sign.
    t->m_probes[1]->m_values[1] = -0.0f;
    const std::string path = dir.Path("out.step.txt");
    // A positive valid value counts as a gain and a negative one as a loss, but not -0. p1, with
    // 0.25 and -0.5, gives 1 and 1. p2 has a missing value, -0 and 1e-7, which prints as 0.000000,
    // and gives 1 and 0. The first four header names are written fixed, whatever the input header
    // held.
    ASSERT_TRUE(t->WriteStepFile(path, true));
    EXPECT_EQ(ReadFile(path), "pID\tName\tChr\tPos\tS1\tS2\tS3\t#Amp\t#Del\n"
                              "p1\tn 1\t1\t100\t0.250000\t-0.500000\t0.000000\t1\t1\n"
                              "p2\tn2\t2\t200\t0.000000\t-0.000000\t0.000000\t1\t0\n");
    ASSERT_TRUE(t->WriteStepFile(path, false));
    EXPECT_EQ(ReadFile(path), "pID\tName\tChr\tPos\tS1\tS2\tS3\n"
                              "p1\tn 1\t1\t100\t0.250000\t-0.500000\t0.000000\n"
                              "p2\tn2\t2\t200\t0.000000\t-0.000000\t0.000000\n");
}

TEST(StepFile, NoProbesGivesTheHeaderAlone) {
    CTempDir dir;
    auto t = LoadText(dir, "a\tb\tc\td\tS\n");
    const std::string path = dir.Path("out.txt");
    ASSERT_TRUE(t->WriteStepFile(path, true));
    EXPECT_EQ(ReadFile(path), "pID\tName\tChr\tPos\tS\t#Amp\t#Del\n");
}

TEST(StepFile, FailuresAreReported) {
    CTempDir dir;
    auto t = LoadText(dir, "a\tb\tc\td\tS\np1\tn1\t1\t10\t0.5\n");
    EXPECT_FALSE(t->WriteStepFile(dir.Path("no/such/folder/out.txt"), true));
    // A missing folder fails on open; /dev/full fails once data is written.
    EXPECT_FALSE(t->WriteStepFile("/dev/full", true));
}

} // namespace

namespace {

// What a probe row should read back as.
struct SModelRow {
    std::string id;
    std::string name;
    std::int32_t pos = 0;
    std::int32_t chr = 0;
    std::vector<float> values;
    std::vector<std::uint8_t> flags;
};

// Uses ASSERT, so the first mismatch ends the comparison. CProbe is taken by value from rows[p]
// and reads the columns directly.
void ExpectRows(const CProbeColumns& rows, const std::vector<SModelRow>& model,
                const std::string& what) {
    ASSERT_EQ(rows.size(), model.size()) << what;
    for (size_t p = 0; p < model.size(); ++p) {
        const CProbe probe = rows[p];
        const SModelRow& m = model[p];
        ASSERT_EQ(probe.m_strID.View(), m.id) << what << " row " << p;
        ASSERT_EQ(probe.m_strName.View(), m.name) << what << " row " << p;
        ASSERT_EQ(probe->m_nPos, m.pos) << what << " row " << p;
        ASSERT_EQ(probe->m_nChr, m.chr) << what << " row " << p;
        for (size_t s = 0; s < m.values.size(); ++s) {
            ASSERT_EQ(probe.m_values[s], m.values[s]) << what << " row " << p;
            ASSERT_EQ(probe.m_valid[s], m.flags[s]) << what << " row " << p;
        }
    }
}

// Appends a row of texts id and name (the name the ID's own text where
// sameText) to rows and model, or gives it back at once (drop).
void AddRow(CProbeColumns& rows, std::vector<SModelRow>& model, const std::string& id,
            const std::string& name, bool sameText, bool drop, std::int32_t n) {
    const CProbe probe = rows.Append();
    rows.SetTexts(id, sameText ? std::string_view(id) : std::string_view(name));
    probe.m_nPos = n;
    probe.m_nChr = n % 5;
    SModelRow m{id, sameText ? id : name, n, n % 5, {}, {}};
    for (size_t s = 0; s < rows.Samples(); ++s) {
        probe.m_values[s] = static_cast<float>(n) + 0.25f * static_cast<float>(s);
        probe.m_valid[s] = (n + s) % 3 == 0 ? 0 : 1;
        m.values.push_back(probe.m_values[s]);
        m.flags.push_back(probe.m_valid[s]);
    }
    if (drop)
        rows.DropLast();
    else
        model.push_back(std::move(m));
}

} // namespace

TEST(ProbeColumns, TextsRoundTripShareRepeatsAndSurviveDrops) {
    // Texts of every kind: repeated from the row before (kept once), a name
    // that is its ID, one that only equals it, empty ones, long ones (a
    // length of their own), rows given back after their texts were set.
    const std::vector<std::string> pool = {"",
                                           "P1",
                                           "B1",
                                           "-",
                                           "Antitarget",
                                           "chr1:1-100",
                                           std::string(253, 'x'),
                                           std::string(254, 'y'),
                                           std::string(300, 'z')};
    std::mt19937 rng(2026);
    CProbeColumns rows;
    rows.SetSamples(3);
    std::vector<SModelRow> model;
    for (std::int32_t n = 0; n < 4000; ++n) {
        const std::string& id = pool[rng() % pool.size()];
        const std::string& name = rng() % 4 == 0 ? id : pool[rng() % pool.size()];
        // Runs of rows with the same texts.
        if (rng() % 3 == 0 && !model.empty()) {
            AddRow(rows, model, model.back().id, model.back().name, false, false, n);
            continue;
        }
        AddRow(rows, model, id, name, rng() % 5 == 0, rng() % 6 == 0, n);
    }
    ExpectRows(rows, model, "built");
    // Repeats share their bytes; a name that is its ID's text is read from
    // the ID's place, one that only equals it from its own.
    size_t shared = 0;
    // Counts adjacent rows whose ID text starts at the same address, which happens only where the
    // store shares the bytes.
    for (size_t p = 1; p < rows.size(); ++p)
        shared += rows.ID(p).View().data() == rows.ID(p - 1).View().data() ? 1 : 0;
    // A bound well below the roughly one in three rows that repeat on purpose, after dropped rows
    // are removed.
    EXPECT_GT(shared, 800u);
    CProbeColumns same;
    same.SetSamples(0);
    same.Append();
    const std::string text = "P7";
    same.SetTexts(text, text);
    same.Append();
    same.SetTexts(text, std::string("P7"));
    // Sharing follows the address passed, not the content: the same string object is stored once,
    // while an equal but separate string gets its own bytes.
    EXPECT_EQ(same.Name(0).View().data(), same.ID(0).View().data());
    EXPECT_NE(same.Name(1).View().data(), same.ID(1).View().data());
    EXPECT_EQ(same.Name(1), "P7");

    // Rows of another set appended in order, their texts moved on.
    CProbeColumns more;
    more.SetSamples(3);
    std::vector<SModelRow> moreModel;
    // Every 7th row names itself after its ID, and every 11th is dropped after being built.
    for (std::int32_t n = 0; n < 500; ++n)
        AddRow(more, moreModel, pool[static_cast<size_t>(n) % pool.size()], "G", n % 7 == 0,
               n % 11 == 0, 10000 + n);
    rows.AppendRows(more);
    model.insert(model.end(), moreModel.begin(), moreModel.end());
    ExpectRows(rows, model, "joined");
    AddRow(rows, model, "after", "join", false, false, 99999);
    AddRow(rows, model, "after", "join", false, false, 99998);
    ExpectRows(rows, model, "grown after the join");
    // The two rows added after the join repeat each other's texts, so repeats must still share
    // bytes after AppendRows.
    EXPECT_EQ(rows.ID(rows.size() - 1).View().data(), rows.ID(rows.size() - 2).View().data());
}

TEST(ProbeColumns, ACopySharesTheProbeColumnsAndCopiesTheValues) {
    CProbeColumns rows;
    rows.SetSamples(2);
    std::vector<SModelRow> model;
    for (std::int32_t n = 0; n < 3000; ++n)
        AddRow(rows, model, "P" + std::to_string(n), "B", false, false, n);
    auto copy = std::make_unique<CProbeColumns>(rows);
    // Equal column addresses mean the copy shares the position and chromosome columns, while
    // values and flags get storage of their own.
    EXPECT_EQ(copy->Positions(), rows.Positions());
    EXPECT_EQ(copy->Chromosomes(), rows.Chromosomes());
    EXPECT_EQ(copy->ID(2999).View().data(), rows.ID(2999).View().data());
    EXPECT_NE(copy->Values(), rows.Values());
    EXPECT_NE(copy->Flags(), rows.Flags());
    ExpectRows(*copy, model, "copy");
    (*copy)[5].m_values[1] = -7.0f;
    (*copy)[5].m_valid[0] = 0;
    ExpectRows(rows, model, "source after the copy's values changed");
    // A copy that gains rows takes columns of its own; the source keeps its
    // rows as they were.
    std::vector<SModelRow> copyModel = model;
    copyModel[5].values[1] = -7.0f;
    copyModel[5].flags[0] = 0;
    AddRow(*copy, copyModel, "new", "row", false, false, 424242);
    // Once the copy grows, it has a position column of its own, and the source's rows stay as they
    // were.
    EXPECT_NE(copy->Positions(), rows.Positions());
    ExpectRows(rows, model, "source after the copy grew");
    ExpectRows(*copy, copyModel, "grown copy");
    // The copy outlives its source.
    CProbeColumns moved(std::move(rows));
    // Moving the source and freeing it must leave the copy's shared columns readable.
    moved.Free();
    ExpectRows(*copy, copyModel, "copy of a freed source");
    // A table's copy shares so too.
    CProbeTable table;
    table.m_nSamples = 1;
    table.m_sampleNames = {"S"};
    for (int n = 0; n < 10; ++n) {
        const CProbe probe = table.AppendProbe();
        table.m_probes.SetTexts("id" + std::to_string(n), "name");
        probe.m_values[0] = static_cast<float>(n);
    }
    table.m_nProbes = 10;
    // Copying a whole CProbeTable shares its probe columns the same way.
    const CProbeTable tableCopy(table);
    EXPECT_EQ(tableCopy.m_probes.Positions(), table.m_probes.Positions());
    EXPECT_NE(tableCopy.m_probes.Values(), table.m_probes.Values());
    EXPECT_EQ(tableCopy.m_probes[9]->m_strID, "id9");
    EXPECT_EQ(tableCopy.m_probes[9]->m_values[0], 9.0f);
}

TEST(ProbeColumns, TextBeyondTheLimitFailsWithAMessage) {
    // The offsets are 32-bit: a table whose texts would pass the limit
    // (4 GiB; a small one here) fails with a message instead of wrapping.
    CProbeColumns rows;
    rows.SetSamples(1);
    // Caps the texts at 64 bytes. The first row's 40 bytes fit, but the second row's 40 more would
    // pass the cap, so SetTexts throws.
    rows.SetTextLimit(64);
    rows.Append();
    rows.SetTexts(std::string(20, 'a'), std::string(20, 'b'));
    rows.Append();
    try {
        rows.SetTexts(std::string(20, 'c'), std::string(20, 'd'));
        FAIL() << "no failure";
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("probe IDs and names"), std::string::npos);
    }
    // Rows appended from elsewhere are held to it too.
    CProbeColumns other;
    other.SetSamples(1);
    other.Append();
    other.SetTexts(std::string(40, 'e'), "f");
    CProbeColumns joined;
    joined.SetSamples(1);
    joined.SetTextLimit(64);
    // joined already holds at least the 40 bytes of rows' texts, so appending other's 41 bytes
    // passes 64 and must throw as well.
    joined.AppendRows(rows);
    EXPECT_THROW(joined.AppendRows(other), std::length_error);
    // The full cap is the largest total that 32-bit offsets can hold.
    EXPECT_EQ(CProbeColumns::kMostTextBytes, std::uint64_t{0xFFFFFFFF});
}

TEST(ProbeColumns, IdentifiersMadeFromThePlaceReadAsTheirText) {
    // A made ID is "chromosome:position-end"; its name is itself or a text
    // of its own. Where it cannot be made (a long chromosome text, one with
    // a tab) nothing is set and the caller keeps the text.
    CProbeColumns rows;
    rows.SetSamples(1);
    std::vector<std::pair<std::string, std::string>> expected;
    auto add = [&](const std::string& chromosome, std::int32_t pos, std::int32_t end,
                   const std::string& name, bool nameIsID) {
        const CProbe probe = rows.Append();
        probe.m_nPos = pos;
        // On failure, nothing is recorded in expected and the row stays appended, so the caller
        // drops it.
        if (!rows.SetMadeTexts(chromosome, end, name, nameIsID))
            return false;
        const std::string id = chromosome + ":" + std::to_string(pos) + "-" + std::to_string(end);
        expected.emplace_back(id, nameIsID ? id : name);
        return true;
    };
    EXPECT_TRUE(add("chr7", 1001, 2000, "", true));
    EXPECT_TRUE(add("chr7", 2001, 3000, "EGFR", false));
    EXPECT_TRUE(add("chr7", 2001, 3000, "EGFR", false)); // the same bytes again
    EXPECT_TRUE(add("X", 0, 0, "-", false));
    EXPECT_TRUE(add("chr1", -5, 2147483647, "", false));
    // A 40-character chromosome text is still accepted, with positions at both 32-bit ends; the
    // 41-character one after it is refused.
    EXPECT_TRUE(add(std::string(40, 'c'), 2147483647, -2147483647 - 1, "", true));
    EXPECT_FALSE(add(std::string(41, 'c'), 1, 2, "", true));
    rows.DropLast();
    const CProbe tab = rows.Append();
    tab.m_nPos = 1;
    // A chromosome text containing a tab is refused as well, and that row is dropped like the last
    // one.
    EXPECT_FALSE(rows.SetMadeTexts("chr\t1", 2, "", true));
    rows.DropLast();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t p = 0; p < rows.size(); ++p) {
        const CProbe probe = rows[p];
        EXPECT_TRUE(probe.m_strID.Made()) << p;
        EXPECT_EQ(probe.m_strID.View(), expected[p].first) << p;
        EXPECT_EQ(probe.m_strName.View(), expected[p].second) << p;
        EXPECT_EQ(rows.ID(p), expected[p].first) << p;
        EXPECT_EQ(rows.Name(p), expected[p].second) << p;
    }
    // Rows appended from columns of their own (a loading thread's) keep
    // their texts, the chromosome texts numbered as the table numbers them.
    CProbeColumns other;
    other.SetSamples(1);
    for (const char* chromosome : {"chrY", "chr7", "chrY"}) {
        const CProbe probe = other.Append();
        probe.m_nPos = 42;
        ASSERT_TRUE(other.SetMadeTexts(chromosome, 43, "", true));
        expected.emplace_back(std::string(chromosome) + ":42-43",
                              std::string(chromosome) + ":42-43");
    }
    // The three rows made in other are appended in order, with chrY met twice; the copy must read
    // all of them back unchanged.
    rows.AppendRows(other);
    const CProbeColumns copy(rows);
    ASSERT_EQ(copy.size(), expected.size());
    for (size_t p = 0; p < copy.size(); ++p) {
        EXPECT_EQ(copy[p]->m_strID, expected[p].first) << p;
        EXPECT_EQ(copy[p]->m_strName, expected[p].second) << p;
    }
}

TEST(ProbeTable, BinIdentifiersAreTheTextsTheyWereMadeFrom) {
    // A cnvkit file's rows: their IDs made from the places, read back as
    // the loader spells them (1-based start; numbers with leading zeros or
    // in another form spelled plainly), line by line and in chunks.
    CTempDir dir;
    std::string text = "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n";
    std::vector<std::string> ids;
    for (int i = 0; i < 3000; ++i) {
        const int start = i * 100;
        const std::string chromosome = i < 1500 ? "chr1" : "2";
        // Every 7th start gets a leading zero and every 11th end a ".0", yet IDs use plain numbers
        // and a start plus one. For example, i = 7 is written as start "0700" and end "800" and
        // reads back as chr1:701-800. i = 0 is written as "00" and "100.0" and reads back as
        // chr1:1-100.
        const std::string startText =
            i % 7 == 0 ? "0" + std::to_string(start) : std::to_string(start);
        const std::string endText =
            i % 11 == 0 ? std::to_string(start + 100) + ".0" : std::to_string(start + 100);
        text += chromosome + "\t" + startText + "\t" + endText + "\t" +
                (i % 3 == 0 ? "-" : "G" + std::to_string(i / 10)) + "\t10\t0.5\t1\n";
        ids.push_back(chromosome + ":" + std::to_string(start + 1) + "-" +
                      std::to_string(start + 100));
    }
    const std::string path = dir.Path("bins.cnr");
    WriteFile(path, text);
    // One job reads line by line; two jobs use 4096-byte chunks. Both must give the same IDs,
    // marked as made, and the same names in file order.
    for (const int jobs : {1, 2}) {
        CLoadedTable t;
        t.options.jobs = jobs;
        t.options.chunkBytes = jobs > 1 ? 4096 : 0;
        ASSERT_TRUE(t.Load(path)) << jobs;
        ASSERT_EQ(t.m_probes.size(), ids.size());
        for (size_t p = 0; p < ids.size(); ++p) {
            const CProbe probe = t.m_probes[p];
            ASSERT_EQ(probe.m_strID.View(), ids[p]) << jobs << " row " << p;
            ASSERT_TRUE(probe.m_strID.Made()) << p;
            ASSERT_EQ(probe.m_strName.View(), p % 3 == 0 ? "-" : "G" + std::to_string(p / 10)) << p;
        }
    }
}
