/*
 * Checks that probe data handed over as strided arrays, instead of read from a tab-separated file,
 * fills a loaded table just as the file loader does. One small table exists both as text and as
 * parallel chromosome, position and value arrays. Arrays wraps such vectors in an SProbeArrays
 * view, FillProbeTable turns the view into a CLoadedTable, and the tests compare the probes,
 * validity flags, stored values bit for bit and warning texts with those of a file load. One test
 * also runs the whole calculation on both tables through RunInMemory and expects equal levels,
 * segments and noise, with no files written by the in-memory run.
 */
#include "load/ProbeArrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "analysis/CalculateRun.h"
#include "analysis/OutputPaths.h"
#include "data/LevelTable.h"
#include "load/LoadWarnings.h"
#include "data/ProbeTable.h"
#include "tests/support/LoadedTable.h"

namespace {

// Marks the missing values in kColumns. They sit where kTable has NA: both samples of row d, S1 of
// row k and S2 of row o.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two samples with missing values inside and beside intervals, and
// chromosome 1 in two stretches of the table; as a file and as arrays.
const char* const kTable = "pID\tName\tChr\tPos\tS1\tS2\n"
                           "a\ta\t1\t10\t0\t0.3\n"
                           "b\tb\t1\t20\t0.1\t0\n"
                           "c\tc\t1\t30\t1.7\t-1\n"
                           "d\td\t1\t40\tNA\tNA\n"
                           "e\te\t1\t50\t1.1\t-1.2\n"
                           "f\tf\t1\t60\t1\t-0.9\n"
                           "g\tg\t1\t70\t0\t0\n"
                           "k\tk\t2\t5\tNA\t0.2\n"
                           "l\tl\t2\t15\t1.3\t-1\n"
                           "m\tm\t2\t25\t1\t-1.4\n"
                           "o\to\t2\t45\t0.1\tNA\n"
                           "i\ti\t1\t90\t2\t-2\n"
                           "j\tj\t1\t100\t2.2\t-2\n";
// One chromosome per row of kTable in file order, so chromosome 1 resumes at index 11 after the
// stretch of chromosome 2.
const std::vector<int> kChr = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1};
// Positions rise within each stretch, and the first test requires that filling from these arrays
// gives no warnings at all.
const std::vector<int> kPos = {10, 20, 30, 40, 50, 60, 70, 5, 15, 25, 45, 90, 100};
// Sample by sample (column-major, as R keeps a matrix).
const std::vector<double> kColumns = {0,    0.1, 1.7, kNaN, 1.1,  1,    0,  kNaN, 1.3,
                                      1,    0.1, 2,   2.2,  0.3,  0,    -1, kNaN, -1.2,
                                      -0.9, 0,   0.2, -1,   -1.4, kNaN, -2, -2};

// Holds only pointers into the vectors, so values, chr and pos must outlive the returned view. The
// first test pairs stride 1, 13 with column-major data and stride 2, 1 with row-major data. For
// example, probe 3 of the second sample is element 1*13+3 = 16 in the first layout and 3*2+1 = 7
// in the second.
template <typename T>
SProbeArrays<T> Arrays(const std::vector<T>& values, std::ptrdiff_t probeStride,
                       std::ptrdiff_t sampleStride, const std::vector<int>& chr,
                       const std::vector<int>& pos, std::vector<std::string> samples) {
    SProbeArrays<T> a;
    a.values = values.data();
    a.probeStride = probeStride;
    a.sampleStride = sampleStride;
    a.chromosomes = chr.data();
    a.positions = pos.data();
    // The probe count comes from chr, so pos and each sample's values must be at least that long;
    // a caller passing an empty chr sets probes itself afterwards.
    a.probes = static_cast<int>(chr.size());
    a.sampleNames = std::move(samples);
    return a;
}

// Collects what an in-memory run leaves behind, since the CCalculateRun it came from is destroyed
// when RunInMemory returns.
struct SMemoryRun {
    ERunOutcome outcome;
    std::vector<std::string> statuses;
    std::unique_ptr<CLevelTable> result;
    std::vector<SRunSegment> segments;
    std::vector<float> noise;
};

// Runs with two jobs and empty SOutputPaths, so nothing should be written. The status callback
// appends to r, which outlives run. Segments and noise are copied out before run goes out of
// scope.
SMemoryRun RunInMemory(std::shared_ptr<const CLoadedTable> table, const SRunSettings& settings) {
    SMemoryRun r;
    CCalculateRun run;
    run.m_nJobs = 2;
    run.m_onStatus = [&](const std::string& s) { r.statuses.push_back(s); };
    r.outcome = run.Run(std::move(table), r.result, settings, SOutputPaths{});
    r.segments = run.m_segments;
    r.noise = run.m_noise;
    return r;
}

TEST(ProbeArrays, StoredAsTheLoaderStoresTheFile) {
    CTempDir dir;
    WriteFile(dir.Path("t.txt"), kTable);
    auto loaded = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(loaded->Load(dir.Path("t.txt")));

    // Column-major doubles, and row-major floats rounded from them.
    const SProbeArrays<double> columns = Arrays(kColumns, 1, 13, kChr, kPos, {"S1", "S2"});
    // Builds the row-major float layout: probe p's two samples sit side by side at p*2+s, read
    // from column-major index s*13+p. Row d, which has both samples missing, thus fills indices 6
    // and 7 with NaN.
    std::vector<float> rows(26);
    for (int p = 0; p < 13; ++p)
        for (int s = 0; s < 2; ++s)
            rows[static_cast<size_t>(p * 2 + s)] =
                static_cast<float>(kColumns[static_cast<size_t>(s * 13 + p)]);
    const SProbeArrays<float> rowMajor = Arrays(rows, 2, 1, kChr, kPos, {"S1", "S2"});

    auto fromDoubles = std::make_shared<CLoadedTable>();
    // Each table's warnings go to its own report, so the loop below can require that report to be
    // empty.
    FillProbeTable(*fromDoubles, columns, &fromDoubles->report);
    CLoadedTable fromFloats;
    FillProbeTable(fromFloats, rowMajor, &fromFloats.report);
    // Both layouts, doubles and floats, must match the file load probe by probe; the float
    // rounding must therefore agree with the loader's.
    for (const CLoadedTable* t : {fromDoubles.get(), &fromFloats}) {
        ASSERT_EQ(t->m_nProbes, loaded->m_nProbes);
        ASSERT_EQ(t->m_nSamples, 2);
        EXPECT_EQ(t->m_sampleNames, loaded->m_sampleNames);
        EXPECT_TRUE(t->report.warnings.empty());
        for (int p = 0; p < loaded->m_nProbes; ++p) {
            const CProbe& a = *loaded->m_probes[static_cast<size_t>(p)];
            const CProbe& b = *t->m_probes[static_cast<size_t>(p)];
            EXPECT_EQ(a.m_nChr, b.m_nChr);
            EXPECT_EQ(a.m_nPos, b.m_nPos);
            for (size_t s = 0; s < 2; ++s) {
                EXPECT_EQ(a.m_valid[s], b.m_valid[s]) << p << " " << s;
                // Bit for bit, a missing value's stored 0.0 included (the
                // noise estimate reads it).
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.m_values[s]),
                          std::bit_cast<std::uint32_t>(b.m_values[s]))
                    << p << " " << s;
            }
        }
    }

    // The same run, in memory and to files: the same levels, segments and
    // noise, and the memory run writes nothing.
    const SRunSettings settings = DefaultRunSettings();
    // Both runs use the same settings with threshold 1.0, and the test later requires at least one
    // nonzero segment level from this small table.
    SRunSettings low = settings;
    low.threshold = 1.0f;
    CCalculateRun fileRun;
    std::unique_ptr<CLevelTable> fileResult;
    ASSERT_EQ(
        fileRun.Run(loaded, fileResult, low, dir.Path("t.intrvl.txt"), dir.Path("t.step.txt")),
        ERunOutcome::Done);
    // Counts the folder's entries after the file run, so any file the memory run creates would
    // change the count checked below.
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(dir.Root()),
                                           std::filesystem::directory_iterator());
    const SMemoryRun memory = RunInMemory(fromDoubles, low);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()),
                            std::filesystem::directory_iterator()),
              filesBefore);
    ASSERT_EQ(memory.outcome, ERunOutcome::Done);
    ASSERT_FALSE(memory.statuses.empty());
    EXPECT_EQ(memory.statuses.back(), "Done");
    // With no output paths given, the run must never announce a save step.
    EXPECT_EQ(std::count(memory.statuses.begin(), memory.statuses.end(), "Saving levelmaps..."), 0);
    EXPECT_EQ(memory.noise, fileRun.m_noise);
    ASSERT_EQ(memory.segments.size(), fileRun.m_segments.size());
    bool someLevel = false;
    for (size_t i = 0; i < memory.segments.size(); ++i) {
        const SRunSegment& a = memory.segments[i];
        const SRunSegment& b = fileRun.m_segments[i];
        // Compares the segments field by field, apart from the level, which is checked separately
        // below.
        EXPECT_EQ(std::tie(a.sample, a.run, a.first, a.last, a.measured),
                  std::tie(b.sample, b.run, b.first, b.last, b.measured));
        EXPECT_EQ(a.level, b.level);
        someLevel = someLevel || a.level != 0.0;
    }
    EXPECT_TRUE(someLevel);
    // Every probe and sample level of the two result tables must be equal, not just the segments.
    for (int p = 0; p < loaded->m_nProbes; ++p)
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(memory.result->Level(p, s), fileResult->Level(p, s));
}

TEST(ProbeArrays, OddValuesAndPositionsAreNotedByRow) {
    // NaN is missing and no warning; infinities and values beyond the float
    // range are missing and huge; positions going down within a run.
    const double inf = std::numeric_limits<double>::infinity();
    // Gives one sample of six probes. Here 0.5 is valid. NaN is missing with no warning. 2e12 is
    // kept but passes the 1e12 warning mark. Infinity and 1e39, which lie above the float range,
    // are missing but still counted as huge. Together these make the three huge values, the first
    // in row 3 because rows count from 1.
    const std::vector<double> values = {0.5, kNaN, 2e12, inf, 1e39, -0.25};
    const std::vector<int> chr = {1, 1, 1, 2, 2, 2};
    // Positions drop twice within a chromosome run: 50 after 100 in row 2, and 5 after 20 in row
    // 6.
    const std::vector<int> pos = {100, 50, 60, 10, 20, 5};
    SProbeArrays<double> a = Arrays(values, 1, 6, chr, pos, {"T"});
    CLoadedTable t;
    FillProbeTable(t, a, &t.report);
    const std::vector<std::uint8_t> valid = {1, 0, 1, 0, 0, 1};
    for (size_t p = 0; p < 6; ++p)
        EXPECT_EQ(t.m_probes[p]->m_valid[0], valid[p]) << p;
    EXPECT_EQ(t.m_probes[2]->m_values[0], 2e12f);
    // A value read as missing is stored as 0.0, even though the input was infinite.
    EXPECT_EQ(t.m_probes[3]->m_values[0], 0.0f);
    EXPECT_EQ(LoadWarningTexts(t.report),
              (std::vector<std::string>{
                  "3 sample values exceed 1e12 in magnitude, which swamps the sums of a "
                  "chromosome run (beyond 3.4e38 a value is read as missing), the first "
                  "\"2e+12\" in row 3 in sample \"T\"",
                  "2 positions go down within a chromosome run, the first in row 2 "
                  "(chromosome 1, position 50 after 100)"}));
    // An empty table of one sample.
    CLoadedTable empty;
    // The same view with zero probes still takes its one sample from sampleNames.
    a.probes = 0;
    FillProbeTable(empty, a, &empty.report);
    EXPECT_EQ(empty.m_nProbes, 0);
    EXPECT_EQ(empty.m_nSamples, 1);
}

TEST(ProbeArrays, ChromosomeTextsAreReadAsTheFileReadsThem) {
    // Texts a binding may hand over: plain, with text after the number,
    // no number at all, beyond the 32-bit range; as the file's chromosome
    // column and as arrays of texts, the same chromosomes and the same
    // warnings (rows of the arrays for lines of the file).
    const std::vector<std::string> texts = {"chr1",  "1.0",         "chr1_random", "7",
                                            "7q",    "Un",          "chrM",        "X",
                                            "chrY ", "99999999999", "3"};
    // Builds each text's file line with position 10*(i+1). The array rows also carry an end 9 past
    // that position, which EndPosition must return.
    std::string file = "pID\tName\tChr\tPos\tS\n";
    std::vector<std::string_view> views;
    std::vector<double> values;
    std::vector<int> pos;
    std::vector<std::int32_t> ends;
    for (size_t i = 0; i < texts.size(); ++i) {
        file += "p\tp\t" + texts[i] + "\t" + std::to_string(10 * (i + 1)) + "\t0.5\n";
        views.push_back(texts[i]);
        values.push_back(0.5);
        pos.push_back(static_cast<int>(10 * (i + 1)));
        ends.push_back(static_cast<std::int32_t>(10 * (i + 1) + 9));
    }
    CTempDir dir;
    WriteFile(dir.Path("t.txt"), file);
    CLoadedTable loaded;
    ASSERT_TRUE(loaded.Load(dir.Path("t.txt")));

    // Chromosomes come as texts here, so the integer array is cleared; probes is set by hand
    // because Arrays counted the empty chr.
    SProbeArrays<double> a = Arrays(values, 1, 1, {}, pos, {"S"});
    a.chromosomes = nullptr;
    a.chromosomeTexts = views.data();
    a.ends = ends.data();
    a.probes = static_cast<int>(texts.size());
    CLoadedTable t;
    FillProbeTable(t, a, &t.report);
    ASSERT_EQ(t.m_nProbes, loaded.m_nProbes);
    for (size_t p = 0; p < texts.size(); ++p) {
        EXPECT_EQ(t.m_probes[p]->m_nChr, loaded.m_probes[p]->m_nChr) << texts[p];
        EXPECT_EQ(t.EndPosition(p), ends[p]);
    }
    // A text with trailing matter after its number is read as that number, and a text with no
    // number is read as 0.
    EXPECT_EQ(t.m_probes[2]->m_nChr, 1);
    EXPECT_EQ(t.m_probes[5]->m_nChr, 0);
    std::vector<std::string> fromFile;
    for (const std::string& w : LoadWarningTexts(loaded.report)) {
        // "... on line N ..." becomes "... in row N-1 ..." (the header is line 1).
        const std::string mark = "on line ";
        const size_t at = w.find(mark);
        ASSERT_NE(at, std::string::npos) << w;
        size_t digits = at + mark.size();
        size_t end = digits;
        while (end < w.size() && w[end] >= '0' && w[end] <= '9')
            ++end;
        ASSERT_GT(end, digits) << w;
        fromFile.push_back(w.substr(0, at) + "in row " +
                           std::to_string(std::stoi(w.substr(digits, end - digits)) - 1) +
                           w.substr(end));
    }
    EXPECT_EQ(LoadWarningTexts(t.report), fromFile);
    // The file gives exactly three warnings; the arrays must give the same three, in the same
    // order.
    ASSERT_EQ(fromFile.size(), 3u); // not numbers, text after the number, out of range
    EXPECT_NE(fromFile[0].find("read as chromosome 0, the first \"Un\" in row 6"),
              std::string::npos);
}

} // namespace
