// Outlier smoothing before segmentation, the very-low-coverage bins of the
// sequencing formats, and the options that set both.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "analysis/CalculateRun.h"
#include "analysis/Outliers.h"
#include "cli/CliOptions.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"
#include "tests/support/LoadedTable.h"

namespace {

constexpr double M = -1000.0; // the missing mark of the cases

TEST(Outliers, SmoothingCases) {
    struct SCase {
        const char* what;
        std::vector<double> values;
        std::vector<double> smoothed;
        double noise = 1.0;
    } cases[] = {
        {"an isolated high outlier", {0, 0, 0, 10, 0, 0, 0}, {0, 0, 0, 2, 0, 0, 0}},
        {"an isolated low outlier", {0, 0, 0, -10, 0, 0, 0}, {0, 0, 0, -2, 0, 0, 0}},
        {"two adjacent outliers of one level stay (a two-bin event)",
         {0, 0, 0, 10, 10, 0, 0, 0},
         {0, 0, 0, 10, 10, 0, 0, 0}},
        {"of two adjacent outliers only the one beyond the other moves",
         {0, 0, 0, 10, 20, 0, 0, 0},
         {0, 0, 0, 10, 2, 0, 0, 0}},
        {"an outlier at each edge of the run", {10, 0, 0, 0, 0, -10}, {2, 0, 0, 0, 0, -2}},
        {"at an edge the neighbours of one side give the median",
         {10, 0, 1, 2, 0},
         {3, 0, 1, 2, 0}},
        {"missing values are passed over and stay missing",
         {0, M, 0, 10, M, M, 0, 0},
         {0, M, 0, 2, M, M, 0, 0}},
        {"a value without a measured neighbour stays", {M, 10, M}, {M, 10, M}},
        {"a real step stays a step", {0, 0, 0, 0, 10, 10, 10, 10}, {0, 0, 0, 0, 10, 10, 10, 10}},
        {"exactly the limit is not beyond it", {0, 0, 0, 4, 0, 0, 0}, {0, 0, 0, 4, 0, 0, 0}},
        {"just beyond the limit", {0, 0, 0, 4.5, 0, 0, 0}, {0, 0, 0, 2, 0, 0, 0}},
        {"the neighbours are judged by their values as loaded",
         {0, 0, 0, 10, 0, -10, 0, 0, 0},
         {0, 0, 0, 2, 0, -2, 0, 0, 0}},
        {"the median of an even window is the mean of its middle values",
         {0, 0, 1, 9, 2, 3, 3},
         {0, 0, 1, 3.5, 2, 3, 3}},
        {"a noise of 0 changes nothing", {0, 0, 0, 10, 0, 0, 0}, {0, 0, 0, 10, 0, 0, 0}, 0.0},
        {"the noise scales limit and pull", {0, 0, 0, 10, 0, 0, 0}, {0, 0, 0, 4, 0, 0, 0}, 2.0},
    };
    SOutlierSettings settings;
    settings.neighbours = 3;
    SOutlierWork work;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> v = c.values;
        long long want = 0;
        for (size_t i = 0; i < v.size(); ++i)
            want += v[i] != c.smoothed[i] ? 1 : 0;
        EXPECT_EQ(SmoothOutliers(v.data(), static_cast<int>(v.size()), M, c.noise, settings, work),
                  want);
        EXPECT_EQ(v, c.smoothed);
    }
    // Only the R nearest measured neighbours count: the middle value lies
    // beyond its nearest neighbours but not beyond the next ones.
    std::vector<double> v = {20, 0, 10, 0, 20};
    settings.neighbours = 2;
    SmoothOutliers(v.data(), 5, M, 1.0, settings, work);
    EXPECT_EQ(v[2], 10.0);
    v = {20, 0, 10, 0, 20};
    settings.neighbours = 1;
    SmoothOutliers(v.data(), 5, M, 1.0, settings, work);
    EXPECT_EQ(v[2], 2.0);
}

TEST(Outliers, ModesAndSettingsText) {
    SOutlierSettings s;
    EXPECT_FALSE(OutliersApply(s, EInputFormat::Levelmap));
    for (EInputFormat f :
         {EInputFormat::Cnvkit, EInputFormat::Gatk, EInputFormat::QdnaseqBins,
          EInputFormat::QdnaseqIgv, EInputFormat::Ascat, EInputFormat::IlluminaMatrix})
        EXPECT_TRUE(OutliersApply(s, f)) << InputFormatName(f);
    s.mode = EOutlierMode::Smooth;
    EXPECT_TRUE(OutliersApply(s, EInputFormat::Levelmap));
    s.mode = EOutlierMode::Keep;
    EXPECT_FALSE(OutliersApply(s, EInputFormat::Cnvkit));

    SOutlierReport report;
    EXPECT_EQ(OutlierNote(report, {"A"}), "Outliers kept (not smoothed)");
    report.applied = true;
    report.changed = {12, 25};
    EXPECT_EQ(OutlierNote(report, {"A", "B"}),
              "Outliers smoothed (10 neighbours, limit 4, pull 2): 37 values changed (A 12, B 25)");
    report.changed = {1};
    EXPECT_EQ(OutlierNote(report, {"A"}),
              "Outliers smoothed (10 neighbours, limit 4, pull 2): 1 value changed");
}

TEST(Outliers, CliOptions) {
    SCliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"x"}, &o, &error)) << error;
    EXPECT_EQ(o.settings.outliers.mode, EOutlierMode::Auto);
    EXPECT_EQ(o.settings.outliers.neighbours, 10);
    EXPECT_EQ(o.settings.outliers.limit, 4.0f);
    EXPECT_EQ(o.settings.outliers.pull, 2.0f);
    EXPECT_EQ(o.inputs.minDepth, kRelativeMinDepth); // none given: thin bins of their kind
    ASSERT_TRUE(
        ParseCliOptions({"--outliers", "smooth", "--outlier-neighbours", "5", "--outlier-limit",
                         "3.5", "--outlier-pull", "1", "--min-depth", "2.5", "x"},
                        &o, &error))
        << error;
    EXPECT_EQ(o.settings.outliers.mode, EOutlierMode::Smooth);
    EXPECT_EQ(o.settings.outliers.neighbours, 5);
    EXPECT_EQ(o.settings.outliers.limit, 3.5f);
    EXPECT_EQ(o.settings.outliers.pull, 1.0f);
    EXPECT_EQ(o.inputs.minDepth, 2.5f);
    ASSERT_TRUE(ParseCliOptions({"--outliers=keep", "x"}, &o, &error)) << error;
    EXPECT_EQ(o.settings.outliers.mode, EOutlierMode::Keep);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--outliers", "yes", "x"}, "--outliers: 'yes' is none of smooth, keep, auto"},
        {{"--outlier-neighbours", "0", "x"},
         "--outlier-neighbours: '0' is not a whole number of at least 1"},
        {{"--outlier-neighbours", "101", "x"}, "--outlier-neighbours: 101 is outside 1 to 100"},
        {{"--outlier-limit", "0", "x"}, "--outlier-limit: 0 is not a number above 0"},
        {{"--outlier-limit", "-1", "x"}, "--outlier-limit: '-1' is not a number of at least 0"},
        {{"--outlier-pull", "5", "x"}, "--outlier-pull: 5 is outside 0 to the limit 4"},
        {{"--min-depth", "a", "x"}, "--min-depth: 'a' is not a number of at least 0"},
    };
    for (const auto& r : refused) {
        error.clear();
        EXPECT_FALSE(ParseCliOptions(r.args, &o, &error)) << r.error;
        EXPECT_EQ(error, r.error);
    }
}

std::shared_ptr<CLoadedTable> LoadText(const CTempDir& dir, const std::string& name,
                                       const std::string& text, float minDepth = 0.0f) {
    WriteFile(dir.Path(name), text);
    auto t = std::make_shared<CLoadedTable>();
    t->options.minDepth = minDepth;
    EXPECT_TRUE(t->Load(dir.Path(name))) << name;
    return t;
}

std::vector<int> Valid(const CLoadedTable& t, size_t sample = 0) {
    std::vector<int> v;
    for (const CProbe p : t.m_probes)
        v.push_back(p->m_valid[sample]);
    return v;
}

TEST(Outliers, LowCoverageBinsOfEachFormat) {
    CTempDir dir;
    // cnvkit: -20 and the centred -19.5 are no coverage, as are weight 0 and
    // depth 0; -14.9 is a (strange) value; depth below the minimum too.
    const std::string cnr = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n"
                            "chr1\t0\t10\tA\t0.1\t30\t0.9\n"
                            "chr1\t10\t20\tA\t-20\t0\t0\n"
                            "chr1\t20\t30\tA\t-19.5056\t0.5\t0.8\n"
                            "chr1\t30\t40\tA\t0.2\t0\t0.8\n"
                            "chr1\t40\t50\tA\t0.3\t12\t0\n"
                            "chr1\t50\t60\tA\t-14.9\t2\t0.8\n"
                            "chr1\t60\t70\tA\t-15\t2\t0.8\n";
    auto t = LoadText(dir, "s.cnr", cnr);
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(t->report.lowCoverage, 5);
    EXPECT_EQ(LoadedText(*t, t->report),
              "Loaded 7 bins of 1 sample (cnvkit bin ratios); 5 values of bins "
              "without coverage read as missing");
    t = LoadText(dir, "s.cnr", cnr, 5.0f);
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t->report.lowCoverage, 6);
    // The joined load counts over its files.
    auto joined = std::make_shared<CLoadedTable>();
    WriteFile(dir.Path("b.cnr"), cnr);
    ASSERT_TRUE(joined->Load(std::vector<std::string>{dir.Path("s.cnr"), dir.Path("b.cnr")}));
    EXPECT_EQ(joined->report.lowCoverage, 10);

    // GATK: non-finite ratios were missing already; -16 is no coverage.
    t = LoadText(dir, "t.denoisedCR.tsv",
                 "@HD\tVN:1.6\n@RG\tID:x\tSM:T\nCONTIG\tSTART\tEND\tLOG2_COPY_RATIO\n"
                 "chr1\t1\t10\t0.1\nchr1\t11\t20\t-16\nchr1\t21\t30\t-Infinity\n"
                 "chr1\t31\t40\t-3.2\n");
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(t->report.lowCoverage, 1);

    // QDNAseq, both outputs, each sample on its own.
    t = LoadText(dir, "q.tsv",
                 "feature\tchromosome\tstart\tend\tA\tB\n1:1-10\t1\t1\t10\t0.1\t-17\n"
                 "1:11-20\t1\t11\t20\t-18\t-Inf\n");
    EXPECT_EQ(Valid(*t, 0), (std::vector<int>{1, 0}));
    EXPECT_EQ(Valid(*t, 1), (std::vector<int>{0, 0}));
    EXPECT_EQ(t->report.lowCoverage, 2);
    t = LoadText(dir, "q.igv",
                 "#type=COPY_NUMBER\n#track coords=1\nchromosome\tstart\tend\tfeature\tA\n"
                 "1\t1\t10\t1:1-10\t-15.5\n1\t11\t20\t1:11-20\t0.4\n");
    EXPECT_EQ(Valid(*t), (std::vector<int>{0, 1}));
    EXPECT_EQ(t->report.lowCoverage, 1);

    // The Levelmap table reads such values as it always did, as values, and
    // notes nothing.
    t = LoadText(dir, "l.txt", "pID\tName\tChr\tPos\tS\np\tp\t1\t1\t-19.5\nq\tq\t1\t2\t-20\n");
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 1}));
    EXPECT_EQ(t->report.lowCoverage, 0);
    EXPECT_EQ(LoadedText(*t, t->report), "Data loaded: 2 probes, 1 samples");
}

// Without --min-depth a bin is missing when its depth lies below 1/32 of the
// median depth of the bins of its kind (on-target, or cnvkit's off-target
// "Antitarget" and "Background"): on-target bins near 100 and off-target bins
// near 0.5 each judged by their own median. --min-depth replaces the rule.
TEST(Outliers, ThinBinsOfTheirKind) {
    CTempDir dir;
    std::string cnr = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n";
    const struct {
        const char* gene;
        const char* depth;
    } bins[] = {
        {"EGFR", "100"},        {"EGFR", "100"},
        {"EGFR", "100"},        {"EGFR", "100"},
        {"EGFR", "100"},        {"EGFR", "2.9"}, // below 100/32 = 3.125: thin
        {"EGFR", "3.2"},                         // above it: kept
        {"Antitarget", "0.5"},  {"Antitarget", "0.5"},
        {"Background", "0.5"},  {"Antitarget", "0.015"}, // below 0.5/32 = 0.015625: thin
        {"Background", "0.02"}, // kept: an on-target bin of this depth would not be
        {"EGFR", "0.02"},       // thin beside the on-target median
        {"EGFR", "NA"},         // no number: left as it is
        {"EGFR", "0"},          // depth 0: always missing
    };
    int start = 0;
    for (const auto& b : bins) {
        cnr += std::string("chrY\t") + std::to_string(start) + "\t" + std::to_string(start + 100) +
               "\t" + b.gene + "\t-0.1\t" + b.depth + "\t0.9\n";
        start += 100;
    }
    auto t = LoadText(dir, "s.cnr", cnr, kRelativeMinDepth);
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(t->report.lowCoverage, 4);
    EXPECT_EQ(LoadedText(*t, t->report),
              "Loaded 15 bins of 1 sample (cnvkit bin ratios); 4 values of bins "
              "without coverage read as missing");
    // The depths and weights stay with the table, NaN where no number.
    ASSERT_EQ(t->m_binDepths.size(), 15u);
    ASSERT_EQ(t->m_binWeights.size(), 15u);
    EXPECT_EQ(t->m_binDepths[5], 2.9f);
    EXPECT_TRUE(std::isnan(t->m_binDepths[13]));
    EXPECT_EQ(t->m_binWeights[0], 0.9f);
    // A default table takes the rule; --min-depth D replaces it (0: only
    // depth 0), and a joined load applies it to each file.
    auto defaults = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(defaults->Load(dir.Path("s.cnr")));
    EXPECT_EQ(Valid(*defaults), Valid(*t));
    t = LoadText(dir, "s.cnr", cnr, 0.0f);
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    t = LoadText(dir, "s.cnr", cnr, 0.45f);
    EXPECT_EQ(Valid(*t), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0}));
    WriteFile(dir.Path("b.cnr"), cnr);
    auto joined = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(joined->Load(std::vector<std::string>{dir.Path("s.cnr"), dir.Path("b.cnr")}));
    EXPECT_EQ(joined->report.lowCoverage, 8);
    EXPECT_TRUE(joined->m_binDepths.empty());

    // The load on several threads keeps the same depths and weights, in row
    // order, rows of other contigs left out.
    std::string many = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n";
    for (int i = 0; i < 600; ++i)
        many += std::string(i % 97 == 5 ? "chrM" : "chr1") + "\t" + std::to_string(i * 10) + "\t" +
                std::to_string(i * 10 + 10) + "\tG\t0.1\t" + std::to_string(10 + i % 7) + "\t" +
                std::to_string(i) + "\n";
    WriteFile(dir.Path("m.cnr"), many);
    CLoadedTable lines;
    lines.options.jobs = 1;
    ASSERT_TRUE(lines.Load(dir.Path("m.cnr")));
    CLoadedTable chunked;
    chunked.options.jobs = 3;
    chunked.options.chunkBytes = 512;
    ASSERT_TRUE(chunked.Load(dir.Path("m.cnr")));
    EXPECT_GT(chunked.report.chunkedLines, 0);
    ASSERT_EQ(lines.m_binWeights.size(), static_cast<size_t>(lines.m_nProbes));
    EXPECT_EQ(lines.m_binWeights[6], 7.0f); // row 5 is on chrM
    EXPECT_EQ(chunked.m_binDepths, lines.m_binDepths);
    EXPECT_EQ(chunked.m_binWeights, lines.m_binWeights);
    // A copy keeps them; a Levelmap table has none.
    const CProbeTable copy(lines);
    EXPECT_EQ(copy.m_binWeights, lines.m_binWeights);
    t = LoadText(dir, "l.txt", "pID\tName\tChr\tPos\tS\np\tp\t1\t1\t0.5\n");
    EXPECT_TRUE(t->m_binDepths.empty() && t->m_binWeights.empty());
}

// A profile with spikes: the Levelmap table keeps them by default, the same
// values as cnvkit bins are smoothed by default.
std::string SpikedLevelmap() {
    std::string text = "pID\tName\tChr\tPos\tS1\tS2\n";
    for (int i = 0; i < 400; ++i) {
        const double wobble = ((i * 37) % 11 - 5) * 0.02;
        const double a = (i % 50 == 25 ? 3.0 : 0.0) + (i >= 200 && i < 260 ? 1.0 : 0.0) + wobble;
        const double b = (i % 70 == 35 ? -3.0 : 0.0) + wobble;
        text += "p" + std::to_string(i) + "\tp\t" + std::to_string(1 + i / 200) + "\t" +
                std::to_string(1000 * (i % 200) + 1) + "\t" + std::to_string(a) + "\t" +
                std::to_string(b) + "\n";
    }
    return text;
}

struct SRun {
    ERunOutcome outcome;
    std::string intervals, steps, summary;
    SOutlierReport outliers;
};

SRun RunSpiked(const CTempDir& dir, std::shared_ptr<const CLoadedTable> table, EOutlierMode mode,
               bool reference, const std::string& stem) {
    SRunSettings settings = DefaultRunSettings();
    settings.outliers.mode = mode;
    settings.referenceScan = reference;
    settings.summary = true;
    SOutputPaths paths;
    paths.intervalFile = dir.Path(stem + ".intrvl.txt");
    paths.stepFile = dir.Path(stem + ".step.txt");
    paths.summaryFile = dir.Path(stem + ".summary.txt");
    CCalculateRun run;
    run.m_nJobs = 2;
    std::unique_ptr<CLevelTable> result;
    SRun r;
    r.outcome = run.Run(std::move(table), result, settings, paths);
    r.intervals = ReadFile(paths.intervalFile);
    r.steps = ReadFile(paths.stepFile);
    r.summary = ReadFile(paths.summaryFile);
    r.outliers = run.m_outliers;
    return r;
}

TEST(Outliers, RunSmoothsTheOtherFormatsAndKeepsTheLevelmapTable) {
    CTempDir dir;
    auto table = LoadText(dir, "spiked.txt", SpikedLevelmap());
    const SRun automatic = RunSpiked(dir, table, EOutlierMode::Auto, false, "auto");
    const SRun kept = RunSpiked(dir, table, EOutlierMode::Keep, false, "keep");
    ASSERT_EQ(automatic.outcome, ERunOutcome::Done);
    EXPECT_FALSE(automatic.outliers.applied);
    EXPECT_TRUE(automatic.outliers.changed.empty());
    // The default of a Levelmap table is the run it always was.
    EXPECT_EQ(automatic.intervals, kept.intervals);
    EXPECT_EQ(automatic.steps, kept.steps);
    EXPECT_EQ(automatic.summary, kept.summary);
    EXPECT_EQ(automatic.summary.find(kSummarySmoothingColumns), std::string::npos);

    const SRun smoothed = RunSpiked(dir, table, EOutlierMode::Smooth, false, "smooth");
    ASSERT_EQ(smoothed.outcome, ERunOutcome::Done);
    EXPECT_TRUE(smoothed.outliers.applied);
    // The spikes: 8 in S1, 6 in S2 (three on each chromosome).
    EXPECT_EQ(smoothed.outliers.changed, (std::vector<long long>{8, 6}));
    EXPECT_NE(smoothed.intervals, kept.intervals);
    // The summary says what was applied and how many values changed.
    EXPECT_NE(smoothed.summary.find(std::string("\t") + kSummarySmoothingColumns + "\n"),
              std::string::npos);
    EXPECT_NE(smoothed.summary.find("\tsmoothed (10 neighbours, limit 4, pull 2)\t8\n"),
              std::string::npos)
        << smoothed.summary;
    // The fast search and the reference scan segment the same smoothed values.
    const SRun reference = RunSpiked(dir, table, EOutlierMode::Smooth, true, "reference");
    EXPECT_EQ(reference.intervals, smoothed.intervals);
    EXPECT_EQ(reference.steps, smoothed.steps);
}

} // namespace
