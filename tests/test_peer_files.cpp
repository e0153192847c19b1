// Chromosome names as the input gives them, segment means in the SEG file,
// the calls and the files other tools read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "analysis/CalculateRun.h"
#include "analysis/Noise.h"
#include "analysis/Calls.h"
#include "analysis/OutputPaths.h"
#include "analysis/PeerFiles.h"
#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "data/NumberFormat.h"
#include "tests/support/LoadedTable.h"

namespace {

std::shared_ptr<CProbeTable> LoadText(const CTempDir& dir, const std::string& name,
                                      const std::string& text) {
    WriteFile(dir.Path(name), text);
    auto t = std::make_shared<CLoadedTable>();
    EXPECT_TRUE(t->Load(dir.Path(name))) << name;
    return t;
}

// A cnvkit bin table with one bin per chromosome text, each 1000 long.
std::string CnvkitBins(const std::vector<std::string>& chromosomes, int binsEach = 1) {
    std::string text = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n";
    for (const std::string& c : chromosomes)
        for (int b = 0; b < binsEach; ++b)
            text += c + "\t" + std::to_string(b * 1000) + "\t" + std::to_string(b * 1000 + 1000) +
                    "\tG\t0.1\t10\t1\n";
    return text;
}

// The chromosome of each run, as numbers and as names.
void RunChromosomes(const CProbeTable& t, std::vector<int>* numbers,
                    std::vector<std::string>* names) {
    for (const SChromosomeRun& r : ChromosomeRuns(t)) {
        if (r.last < r.first)
            continue; // (the cursor's empty first run of a table not starting on 1)
        numbers->push_back(r.chromosome);
        names->push_back(t.ChromosomeName(r.chromosome));
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace

// Each input keeps its own chromosome names beside the engine's numbers; X
// and Y are 23 and 24 unless the input numbers a chromosome 23 or 24 too
// (a dog), when they follow its highest number; a Levelmap table keeps its
// numbers and their old spelling.
TEST(ChromosomeNames, AsTheInputGivesThem) {
    std::vector<std::string> dog;
    for (int c = 1; c <= 38; ++c)
        dog.push_back("chr" + std::to_string(c));
    dog.push_back("chrX");
    std::vector<int> dogNumbers;
    for (int c = 1; c <= 39; ++c)
        dogNumbers.push_back(c);
    const struct {
        const char* name;
        std::string text;
        std::vector<int> numbers;
        std::vector<std::string> names;
    } cases[] = {
        {"human.cnr",
         CnvkitBins({"chr1", "chr2", "chr22", "chrX", "chrY"}),
         {1, 2, 22, 23, 24},
         {"chr1", "chr2", "chr22", "chrX", "chrY"}},
        {"plain.cnr", CnvkitBins({"1", "7", "X", "Y"}), {1, 7, 23, 24}, {"1", "7", "X", "Y"}},
        {"mixed.cnr", CnvkitBins({"Chr3", "chrx"}), {3, 23}, {"Chr3", "chrx"}},
        {"dog.cnr", CnvkitBins(dog), dogNumbers, dog},
        {"dogxy.cnr",
         CnvkitBins({"chr23", "chr24", "chrX", "chrY"}),
         {23, 24, 25, 26},
         {"chr23", "chr24", "chrX", "chrY"}},
        {"y-only.cnr", CnvkitBins({"chr24", "chrY"}), {24, 25}, {"chr24", "chrY"}},
        {"levelmap.txt",
         "ID\tName\tChr\tPos\tS1\n"
         "a\ta\t1\t10\t0.1\nb\tb\tchr2\t10\t0.1\nc\tc\t23\t10\t0.1\nd\td\tY\t10\t0.1\n",
         {1, 2, 23, 24},
         {"1", "2", "X", "Y"}},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        const auto t = LoadText(dir, c.name, c.text);
        std::vector<int> numbers;
        std::vector<std::string> names;
        RunChromosomes(*t, &numbers, &names);
        EXPECT_EQ(numbers, c.numbers) << c.name;
        EXPECT_EQ(names, c.names) << c.name;
        // A copy keeps the names.
        const CProbeTable copy(*t);
        EXPECT_EQ(copy.ChromosomeName(c.numbers.back()), c.names.back()) << c.name;
    }
}

// The same on the load that reads chunks on several threads, and on files
// joined into one table.
TEST(ChromosomeNames, ChunkedAndJoinedLoads) {
    CTempDir dir;
    std::vector<std::string> dog;
    for (int c = 1; c <= 38; ++c)
        dog.push_back("chr" + std::to_string(c));
    dog.push_back("chrX");
    WriteFile(dir.Path("dog.cnr"), CnvkitBins(dog, 20));
    CLoadedTable chunked;
    chunked.options.jobs = 3;
    chunked.options.chunkBytes = 300;
    ASSERT_TRUE(chunked.Load(dir.Path("dog.cnr")));
    EXPECT_GT(chunked.report.loadThreads, 0);
    std::vector<int> numbers;
    std::vector<std::string> names;
    RunChromosomes(chunked, &numbers, &names);
    ASSERT_EQ(numbers.size(), 39u);
    EXPECT_EQ(numbers[22], 23);
    EXPECT_EQ(names[22], "chr23");
    EXPECT_EQ(numbers[38], 39);
    EXPECT_EQ(names[38], "chrX");

    WriteFile(dir.Path("b.cnr"), CnvkitBins(dog, 20));
    CLoadedTable joined;
    ASSERT_TRUE(joined.Load({dir.Path("dog.cnr"), dir.Path("b.cnr")}));
    EXPECT_EQ(joined.m_nSamples, 2);
    EXPECT_EQ(joined.ChromosomeName(39), "chrX");
    EXPECT_EQ(joined.ChromosomeName(23), "chr23");
}

namespace {

// A run of the table at path with settings, its files beside it.
struct SRunResult {
    ERunOutcome outcome = ERunOutcome::Failed;
    SOutputPaths paths;
    std::vector<SRunSegment> segments;
    std::vector<SSampleSummary> summaries;
    std::vector<std::string> written;
    std::string errors;
};
SRunResult RunOn(std::shared_ptr<CProbeTable> table, const std::string& path,
                 const SRunSettings& settings) {
    SRunResult r;
    r.paths = DeriveOutputPaths(path);
    CCalculateRun run;
    run.m_nJobs = 2;
    run.m_onError = [&](const std::string& e) { r.errors += e + "\n"; };
    std::unique_ptr<CLevelTable> result;
    r.outcome = run.Run(std::move(table), result, settings, r.paths);
    r.segments = run.m_segments;
    r.summaries = run.m_summaries;
    r.written = run.m_writtenFiles;
    return r;
}

// Bins of a cnvkit file, values as given, one chromosome per list.
std::string CnvkitTable(const std::vector<std::pair<std::string, std::vector<std::string>>>& runs,
                        const char* gene = "G") {
    std::string text = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n";
    for (const auto& [chromosome, values] : runs) {
        int start = 0;
        for (const std::string& v : values) {
            text += chromosome + "\t" + std::to_string(start) + "\t" +
                    std::to_string(start + 1000) + "\t" + gene + "\t" + v + "\t10\t1\n";
            start += 1000;
        }
    }
    return text;
}

} // namespace

// The SEG file names the chromosomes as the input does (a dog's chr23 stays
// chr23, its chrX is not confused with it) and writes each segment's mean;
// --seg-level writes the level, as before. The markers file names them so
// too; the step file keeps the engine's numbers.
TEST(SegFile, NamesAsGivenAndSegmentMeans) {
    CTempDir dir;
    const auto table = LoadText(dir, "dog.cnr",
                                CnvkitTable({{"chr22", {"0.1", "-0.1", "0.3", "NA", "-0.2"}},
                                             {"chr23", {"0", "0.2", "1", "1.2", "1.1", "0.9", "1"}},
                                             {"chrX", {"-1", "-1.2", "-0.8", "-0.9"}}}));
    SRunSettings settings = DefaultRunSettings();
    settings.threshold = 2.0f;
    settings.seg = true;
    settings.markers = true;
    const SRunResult r = RunOn(table, dir.Path("dog.cnr"), settings);
    ASSERT_EQ(r.outcome, ERunOutcome::Done) << r.errors;
    const std::vector<std::string> rows = Lines(ReadFile(r.paths.segFile));
    ASSERT_EQ(rows.size(), r.segments.size() + 1);
    std::set<std::string> chromosomes;
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = Fields(rows[i]);
        const SRunSegment& g = r.segments[i - 1];
        chromosomes.insert(f[1]);
        // The mean of the segment's measured values.
        double sum = 0.0;
        int measured = 0;
        for (int p = g.first; p <= g.last; ++p) {
            const CProbe& probe = *table->m_probes[static_cast<size_t>(p)];
            if (probe.m_valid[0] != 0) {
                sum += static_cast<double>(probe.m_values[0]);
                ++measured;
            }
        }
        EXPECT_EQ(g.measured, measured);
        EXPECT_DOUBLE_EQ(g.mean, sum / measured) << rows[i];
        EXPECT_EQ(f[5], FormatFixedText(g.mean)) << rows[i];
    }
    EXPECT_EQ(chromosomes, (std::set<std::string>{"chr22", "chr23", "chrX"}));
    // The gained part of chr23 has a level and a mean of its own.
    EXPECT_TRUE(std::any_of(r.segments.begin(), r.segments.end(),
                            [](const SRunSegment& g) { return g.level == 0.0 && g.mean != 0.0; }));
    const std::string markers = ReadFile(r.paths.markersFile);
    EXPECT_NE(markers.find("\tchr23\t1\n"), std::string::npos) << markers;
    EXPECT_NE(markers.find("\tchrX\t1\n"), std::string::npos) << markers;
    const std::string steps = ReadFile(r.paths.stepFile);
    EXPECT_NE(steps.find("\t23\t1\t"), std::string::npos);
    EXPECT_NE(steps.find("\t24\t1\t"), std::string::npos);

    // --seg-level: the level, as the SEG file had it before.
    settings.segLevel = true;
    const SRunResult level = RunOn(table, dir.Path("dog.cnr"), settings);
    ASSERT_EQ(level.outcome, ERunOutcome::Done);
    const std::vector<std::string> levelRows = Lines(ReadFile(level.paths.segFile));
    ASSERT_EQ(levelRows.size(), level.segments.size() + 1);
    for (size_t i = 1; i < levelRows.size(); ++i)
        EXPECT_EQ(Fields(levelRows[i])[5], FormatFixedText(level.segments[i - 1].level));
}

namespace {

// A caller over a one-sample table with the runs of chromosomes, and a
// segment on run r with level and mean.
struct SCallCase {
    const char* chromosome;
    double level;
    double mean;
    ESex sample;
    ESex reference;
    ECopyCall call;
    int copies;
};

} // namespace

// The calls: the thresholds on the mean, a level of 0 neutral, X and Y
// shifted by the sexes of sample and reference.
TEST(Calls, ThresholdsAndSexChromosomes) {
    CTempDir dir;
    const auto table = LoadText(dir, "calls.cnr",
                                CnvkitTable({{"chr1", {"0"}}, {"chrX", {"0"}}, {"chrY", {"0"}}}));
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(*table);
    ASSERT_EQ(runs.size(), 3u);
    using E = ECopyCall;
    const ESex F = ESex::Female;
    const ESex M = ESex::Male;
    const SCallCase cases[] = {
        {"chr1", 0.0, 0.4, F, F, E::Neutral, 2},  // level 0: no change found
        {"chr1", 0.3, 0.3, F, F, E::Gain, 3},     //
        {"chr1", 0.3, 0.19, F, F, E::Neutral, 2}, // below the gain threshold
        {"chr1", 0.9, 0.9, F, F, E::Amplification, 4},
        {"chr1", 2.0, 2.0, F, F, E::Amplification, 8},
        {"chr1", -0.3, -0.3, F, F, E::Loss, 1},        //
        {"chr1", -0.25, -0.25, F, F, E::Loss, 1},      // at the threshold
        {"chr1", -1.5, -1.5, F, F, E::DeepLoss, 0},    //
        {"chrX", -1.0, -1.0, M, F, E::Neutral, 1},     // a male's one X
        {"chrX", -1.0, -1.0, F, F, E::Loss, 1},        // a female's lost X
        {"chrX", -2.5, -2.5, M, F, E::DeepLoss, 0},    //
        {"chrX", 0.0, 0.0, M, F, E::Amplification, 3}, // a male with two X
        {"chrX", 1.0, 1.0, F, M, E::Neutral, 2},       // male reference
        {"chrX", 0.0, 0.02, M, M, E::Neutral, 1},      //
        {"chrY", -1.0, -1.0, M, F, E::Neutral, 1},     //
        {"chrY", -3.0, -3.0, F, F, E::Neutral, 0},     // a female has no Y
        {"chrY", -1.5, -1.5, M, M, E::DeepLoss, 0},    //
    };
    for (const SCallCase& c : cases) {
        int run = 0;
        while (table->ChromosomeName(runs[static_cast<size_t>(run)].chromosome) != c.chromosome)
            ++run;
        const SRunSegment g{0,
                            run,
                            runs[static_cast<size_t>(run)].first,
                            runs[static_cast<size_t>(run)].last,
                            1,
                            c.level,
                            c.mean};
        SCallSettings settings;
        settings.sampleSex = c.sample;
        settings.referenceSex = c.reference;
        const CCaller caller(settings, *table, runs, {g});
        EXPECT_EQ(CallName(caller.Call(g)), std::string(CallName(c.call)))
            << c.chromosome << " " << c.mean;
        EXPECT_EQ(caller.CopyNumber(g), c.copies) << c.chromosome << " " << c.mean;
    }
    // No measured value: neutral.
    const SRunSegment none{
        0, 0, runs[0].first, runs[0].last, 0, 1.0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(CCaller({}, *table, runs, {none}).Call(none), ECopyCall::Neutral);
}

// --sample-sex auto guesses from X, or from Y without X; the summary tells
// it and counts the calls.
TEST(Calls, SexGuessedFromXAndY) {
    const struct {
        std::vector<std::pair<std::string, std::vector<std::string>>> runs;
        ESex reference;
        const char* sex;
    } cases[] = {
        {{{"chr1", {"0", "0"}}, {"chrX", {"-1", "-0.9"}}}, ESex::Female, "male"},
        {{{"chr1", {"0", "0"}}, {"chrX", {"0.1", "-0.1"}}}, ESex::Female, "female"},
        {{{"chr1", {"0", "0"}}, {"chrX", {"1", "0.9"}}}, ESex::Male, "female"},
        {{{"chr1", {"0", "0"}}, {"chrX", {"0", "0.1"}}}, ESex::Male, "male"},
        {{{"chr1", {"0", "0"}}, {"chrY", {"0", "0.1"}}}, ESex::Male, "male"},
        {{{"chr1", {"0", "0"}}, {"chrY", {"-3", "-4"}}}, ESex::Male, "female"},
        {{{"chr1", {"0", "0"}}}, ESex::Male, "male"},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        const auto table = LoadText(dir, "s.cnr", CnvkitTable(c.runs));
        SRunSettings settings = DefaultRunSettings();
        settings.summary = true;
        settings.calls.referenceSex = c.reference;
        const SRunResult r = RunOn(table, dir.Path("s.cnr"), settings);
        ASSERT_EQ(r.outcome, ERunOutcome::Done) << r.errors;
        ASSERT_EQ(r.summaries.size(), 1u);
        EXPECT_EQ(r.summaries[0].sex, c.sex)
            << c.runs.back().first << " " << c.runs.back().second[0];
        EXPECT_TRUE(r.summaries[0].sexGuessed);
        const std::vector<std::string> lines = Lines(ReadFile(r.paths.summaryFile));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(Fields(lines[0]).size(), Fields(lines[1]).size());
        EXPECT_NE(lines[0].find("\tSex\tSexFrom\t"), std::string::npos);
        EXPECT_NE(lines[1].find(std::string("\t") + c.sex + "\tguessed\t"), std::string::npos)
            << lines[1];
    }
}

// The files for other tools, checked field by field: the cnvkit segment
// table, GATK's copy-ratio segments, the VCF, BED and gene table.
TEST(PeerFiles, EachFileAsItsToolReadsIt) {
    CTempDir dir;
    // Two samples side by side (a level-table-like cnvkit pair joined).
    std::string a = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n";
    std::string b = a;
    auto bin = [](std::string& text, const std::string& chr, int i, const std::string& gene,
                  const std::string& value) {
        text += chr + "\t" + std::to_string(i * 1000) + "\t" + std::to_string(i * 1000 + 1000) +
                "\t" + gene + "\t" + value + "\t10\t1\n";
    };
    const double noise[] = {0.02, -0.01, 0.0, 0.01, -0.02, 0.01, 0.0, -0.01, 0.02, -0.02};
    for (int i = 0; i < 30; ++i) {
        const std::string gene = i < 10 ? "Antitarget" : i < 20 ? "MYC" : "TP53,TP53-AS";
        const double n = noise[i % 10];
        bin(a, "chr1", i, gene, FormatFixedText((i >= 10 && i < 20 ? 1.0 : 0.0) + n));
        bin(b, "chr1", i, gene, FormatFixedText(n));
    }
    for (int i = 0; i < 20; ++i) {
        const double n = noise[i % 10];
        bin(a, "chr2", i, "CDKN2A", FormatFixedText((i < 10 ? -2.0 : 0.0) + n));
        bin(b, "chr2", i, "CDKN2A", FormatFixedText((i < 10 ? -0.6 : 0.0) + n));
    }
    for (int i = 0; i < 20; ++i) {
        const double n = noise[i % 10];
        bin(a, "chrX", i, "AR", FormatFixedText(n));
        bin(b, "chrX", i, "AR", FormatFixedText(-1.0 + n));
    }
    WriteFile(dir.Path("A.cnr"), a);
    WriteFile(dir.Path("B.cnr"), b);
    auto table = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(table->Load({dir.Path("A.cnr"), dir.Path("B.cnr")}));
    ASSERT_EQ(table->m_nSamples, 2);
    SRunSettings settings = DefaultRunSettings();
    settings.threshold = 4.0f;
    settings.cns = settings.gatkSeg = settings.vcf = settings.bed = settings.genes = true;
    settings.summary = true;
    const SRunResult r = RunOn(table, dir.Path("A.cnr"), settings);
    ASSERT_EQ(r.outcome, ERunOutcome::Done) << r.errors;
    ASSERT_EQ(r.summaries.size(), 2u);
    EXPECT_EQ(r.summaries[0].sex, "female");
    EXPECT_EQ(r.summaries[1].sex, "male");
    EXPECT_EQ(r.summaries[0].gainCalls + r.summaries[0].amplificationCalls, 1);
    EXPECT_EQ(r.summaries[0].deepLossCalls, 1);
    EXPECT_EQ(r.summaries[1].lossCalls, 1);
    EXPECT_EQ(r.summaries[1].deepLossCalls + r.summaries[1].gainCalls, 0);

    // One cnvkit and one GATK table per sample.
    const std::string names[2] = {table->m_sampleNames[0], table->m_sampleNames[1]};
    for (int s = 0; s < 2; ++s) {
        const std::string cns = SampleFilePath(r.paths.cnsFile, names[s]);
        const std::vector<std::string> lines = Lines(ReadFile(cns));
        ASSERT_GE(lines.size(), 4u) << cns;
        EXPECT_EQ(lines[0], "chromosome\tstart\tend\tgene\tlog2\tprobes\tweight\tcn");
        // The first segment starts at the first bin's 0-based start.
        EXPECT_EQ(lines[1].rfind("chr1\t0\t", 0), 0u) << lines[1];
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(Fields(lines[i]).size(), 8u) << lines[i];
        const std::string gatk = ReadFile(SampleFilePath(r.paths.gatkSegFile, names[s]));
        EXPECT_EQ(gatk.rfind("@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:30000\n@SQ\tSN:chr2\tLN:20000\n", 0),
                  0u)
            << gatk;
        EXPECT_NE(gatk.find("@RG\tID:GATKCopyNumber\tSM:" + names[s] +
                            "\nCONTIG\tSTART\tEND\tNUM_POINTS_COPY_RATIO\tMEAN_LOG2_COPY_RATIO\n"
                            "chr1\t1\t"),
                  std::string::npos)
            << gatk;
    }
    const std::string cnsA = ReadFile(SampleFilePath(r.paths.cnsFile, names[0]));
    // The genes of the gained segment, once each, no off-target bins.
    EXPECT_NE(cnsA.find("chr1\t10000\t20000\tMYC\t1.0"), std::string::npos) << cnsA;
    EXPECT_NE(cnsA.find("TP53,TP53-AS\t"), std::string::npos) << cnsA;
    EXPECT_EQ(cnsA.find("Antitarget"), std::string::npos) << cnsA;

    // VCF: header, the contigs, records sorted by contig and position.
    const std::vector<std::string> vcf = Lines(ReadFile(r.paths.vcfFile));
    ASSERT_FALSE(vcf.empty());
    EXPECT_EQ(vcf[0], "##fileformat=VCFv4.2");
    std::vector<std::string> records;
    for (const std::string& line : vcf) {
        if (line.starts_with("#CHROM"))
            EXPECT_EQ(line, "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + names[0] +
                                "\t" + names[1]);
        else if (!line.starts_with("#"))
            records.push_back(line);
    }
    EXPECT_NE(std::find(vcf.begin(), vcf.end(), "##contig=<ID=chrX,length=20000>"), vcf.end());
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::string> gain = Fields(records[0]);
    EXPECT_EQ(gain[0], "chr1");
    EXPECT_EQ(gain[1], "10000");
    EXPECT_EQ(gain[4], "<DUP>");
    EXPECT_NE(gain[7].find("SVTYPE=DUP;END=20000;SVLEN=10000;LOG2=1.0"), std::string::npos)
        << gain[7];
    EXPECT_NE(gain[7].find(";BINS=10;CALL="), std::string::npos) << gain[7];
    EXPECT_EQ(gain[8], "GT:CN");
    EXPECT_EQ(gain[9], "0/1:4");
    EXPECT_EQ(gain[10], "0/0:2"); // S2 is neutral there
    const std::vector<std::string> deep = Fields(records[1]);
    EXPECT_EQ(deep[0] + " " + deep[1] + " " + deep[4] + " " + deep[9] + " " + deep[10],
              "chr2 1 <DEL> 1/1:0 0/1:1");
    EXPECT_NE(deep[7].find("END=10000;SVLEN=-9999;"), std::string::npos) << deep[7];
    const std::vector<std::string> loss = Fields(records[2]);
    EXPECT_EQ(loss[0] + " " + loss[1] + " " + loss[9] + " " + loss[10], "chr2 1 1/1:0 0/1:1");

    // BED: a track per sample, 0-based starts, the call and a score.
    EXPECT_EQ(ReadFile(r.paths.bedFile),
              "track name=\"" + names[0] + "\" description=\"Levelmap calls of " + names[0] +
                  "\" useScore=1\n"
                  "chr1\t10000\t20000\tamplification\t500\n"
                  "chr2\t0\t10000\tdeep_loss\t1000\n"
                  "track name=\"" +
                  names[1] + "\" description=\"Levelmap calls of " + names[1] +
                  "\" useScore=1\n"
                  "chr2\t0\t10000\tloss\t300\n");

    // Genes: each gene of the gene column, in each sample.
    const std::vector<std::string> genes = Lines(ReadFile(r.paths.genesFile));
    ASSERT_EQ(genes.size(), 1u + 2u * 5u);
    EXPECT_EQ(genes[0], kGenesHeader);
    EXPECT_EQ(genes[1].rfind("MYC\tchr1\t10001\t20000\t" + names[0] + "\t1.0", 0), 0u) << genes[1];
    EXPECT_NE(genes[1].find("\tamplification\t10"), std::string::npos) << genes[1];
    EXPECT_EQ(genes[4].rfind("CDKN2A\tchr2\t1\t20000\t" + names[0], 0), 0u) << genes[4];
    EXPECT_NE(genes[4].find("\tdeep_loss\t20"), std::string::npos) << genes[4];
    EXPECT_EQ(genes[10].rfind("AR\tchrX\t1\t20000\t" + names[1] + "\t-1.0", 0), 0u) << genes[10];
    EXPECT_NE(genes[10].find("\tneutral\t20"), std::string::npos) << genes[10];

    // Genes of a BED file: chromosome names matched with or without "chr".
    WriteFile(dir.Path("genes.bed"), "track name=genes\n"
                                     "1\t10500\t12000\tMYC\n"
                                     "chr2\t100\t200\tCDKN2A\n"
                                     "chr9\t0\t100\tNOWHERE\n");
    SRunSettings bed = DefaultRunSettings();
    bed.threshold = 4.0f;
    bed.genes = true;
    bed.genesBed = dir.Path("genes.bed");
    const SRunResult g = RunOn(table, dir.Path("A.cnr"), bed);
    ASSERT_EQ(g.outcome, ERunOutcome::Done) << g.errors;
    const std::vector<std::string> fromBed = Lines(ReadFile(g.paths.genesFile));
    ASSERT_EQ(fromBed.size(), 7u);
    EXPECT_EQ(fromBed[1].rfind("MYC\tchr1\t10501\t12000\t" + names[0] + "\t", 0), 0u);
    EXPECT_NE(fromBed[1].find("\tamplification\t2"), std::string::npos) << fromBed[1];
    EXPECT_EQ(fromBed[3], "NOWHERE\tNA\t1\t100\t" + names[0] + "\tNA\tNA\tNA\t0");
    // A BED that is not one fails before anything is written.
    WriteFile(dir.Path("bad.bed"), "chr1\tten\t20\tX\n");
    bed.genesBed = dir.Path("bad.bed");
    const SRunResult bad = RunOn(table, dir.Path("A.cnr"), bed);
    EXPECT_EQ(bad.outcome, ERunOutcome::Failed);
    EXPECT_NE(bad.errors.find("line 1 is not a BED line"), std::string::npos) << bad.errors;
}

// One-sample tables go to STEM.cns and STEM.cr.seg; a GATK input's own
// header lines head its copy-ratio segments.
TEST(PeerFiles, OneSampleFilesAndGatkHeader) {
    CTempDir dir;
    std::string text = "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:248956422\n@RG\tID:GATKCopyNumber\tSM:T1\n"
                       "CONTIG\tSTART\tEND\tLOG2_COPY_RATIO\n";
    for (int i = 0; i < 12; ++i)
        text += "chr1\t" + std::to_string(i * 100 + 1) + "\t" + std::to_string(i * 100 + 100) +
                "\t" + (i >= 6 ? "0.8" : "0.0") + "\n";
    const auto table = LoadText(dir, "t.denoisedCR.tsv", text);
    SRunSettings settings = DefaultRunSettings();
    settings.cns = settings.gatkSeg = true;
    const SRunResult r = RunOn(table, dir.Path("t.denoisedCR.tsv"), settings);
    ASSERT_EQ(r.outcome, ERunOutcome::Done) << r.errors;
    EXPECT_EQ(r.written.back(), r.paths.gatkSegFile);
    EXPECT_EQ(ReadFile(r.paths.gatkSegFile),
              "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:248956422\n@RG\tID:GATKCopyNumber\tSM:T1\n"
              "CONTIG\tSTART\tEND\tNUM_POINTS_COPY_RATIO\tMEAN_LOG2_COPY_RATIO\n"
              "chr1\t1\t600\t6\t0.000000\n"
              "chr1\t601\t1200\t6\t0.800000\n");
    // (GATK bins have no gene names: their made-up IDs are no genes.)
    EXPECT_EQ(ReadFile(r.paths.cnsFile), "chromosome\tstart\tend\tgene\tlog2\tprobes\tweight\tcn\n"
                                         "chr1\t0\t600\t-\t0.000000\t6\t6\t2\n"
                                         "chr1\t600\t1200\t-\t0.800000\t6\t6\t4\n");
}

// A cnvkit input's bin depths and weights reach its segment table: depth the
// mean depth of the segment's measured bins weighted by their weights, weight
// the weights' sum. Bins read as missing take no part.
TEST(PeerFiles, CnsDepthAndWeightOfTheBins) {
    CTempDir dir;
    std::string text = "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n";
    const struct {
        const char* log2;
        const char* depth;
        const char* weight;
    } bins[] = {
        {"0.0", "100", "1"},    {"0.01", "200", "0.5"},  {"-0.01", "50", "0.5"},
        {"0.0", "80", "0"},    // weight 0: missing, left out of every sum
        {"-20", "0.1", "0.9"}, // no coverage: missing
        {"0.8", "150", "0.25"}, {"0.81", "300", "0.75"}, {"0.79", "NA", "1"},
    };
    int start = 0;
    for (const auto& b : bins) {
        text += std::string("chr7\t") + std::to_string(start) + "\t" + std::to_string(start + 100) +
                "\tG\t" + b.log2 + "\t" + b.depth + "\t" + b.weight + "\n";
        start += 100;
    }
    const auto table = LoadText(dir, "w.cnr", text);
    SRunSettings settings = DefaultRunSettings();
    settings.cns = true;
    settings.threshold = 2.0f;
    settings.outliers.mode = EOutlierMode::Keep;
    const SRunResult r = RunOn(table, dir.Path("w.cnr"), settings);
    ASSERT_EQ(r.outcome, ERunOutcome::Done) << r.errors;
    const std::vector<std::string> lines = Lines(ReadFile(r.paths.cnsFile));
    ASSERT_EQ(lines.size(), 3u) << ReadFile(r.paths.cnsFile);
    EXPECT_EQ(lines[0], "chromosome\tstart\tend\tgene\tlog2\tdepth\tprobes\tweight\tcn");
    // (100 * 1 + 200 * 0.5 + 50 * 0.5) / 2 = 112.5; the weights sum to 2.
    const std::vector<std::string> a = Fields(lines[1]);
    ASSERT_EQ(a.size(), 9u) << lines[1];
    EXPECT_EQ(a[0] + " " + a[1], "chr7 0");
    EXPECT_EQ(std::stod(a[5]), 112.5);
    EXPECT_EQ(a[6], "3");
    EXPECT_EQ(std::stod(a[7]), 2.0);
    // (150 * 0.25 + 300 * 0.75) / 1 = 262.5 (the bin without a depth adds
    // its weight only).
    const std::vector<std::string> b = Fields(lines[2]);
    ASSERT_EQ(b.size(), 9u) << lines[2];
    EXPECT_EQ(std::stod(b[5]), 262.5);
    EXPECT_EQ(b[6], "3");
    EXPECT_EQ(std::stod(b[7]), 2.0);
}

TEST(PeerFiles, SampleFilePaths) {
    EXPECT_EQ(SampleFilePath("/o/run.cns", "S 1/x"), "/o/run.S_1_x.cns");
    EXPECT_EQ(SampleFilePath("/o/run.cr.seg", "T-1.b"), "/o/run.T-1.b.cr.seg");
    EXPECT_EQ(SampleFilePath("run.cns", ".."), "run._...cns");
}

TEST(PeerFiles, CliOptions) {
    SCliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"--cns", "--gatk-seg", "--vcf", "--bed", "--genes-bed", "g.bed",
                                 "--sample-sex", "male", "--reference-sex", "male",
                                 "--call-thresholds", "-2,-0.5,0.5,1.5", "--seg-level", "in.cnr"},
                                &o, &error))
        << error;
    EXPECT_TRUE(o.settings.cns && o.settings.gatkSeg && o.settings.vcf && o.settings.bed);
    EXPECT_TRUE(o.settings.genes && o.settings.seg && o.settings.segLevel);
    EXPECT_EQ(o.settings.genesBed, "g.bed");
    EXPECT_EQ(o.settings.calls.sampleSex, ESex::Male);
    EXPECT_EQ(o.settings.calls.referenceSex, ESex::Male);
    EXPECT_EQ(o.settings.calls.deepLoss, -2.0);
    EXPECT_EQ(o.settings.calls.amplification, 1.5);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--sample-sex", "unknown", "x"}, "--sample-sex: 'unknown' is not female, male or auto"},
        {{"--reference-sex", "auto", "x"}, "--reference-sex: 'auto' is not female or male"},
        {{"--call-thresholds", "-1,-0.2,0.2", "x"}, "is not four numbers"},
        {{"--call-thresholds", "-1,-0.2,0.2,0.7,1", "x"}, "is not four numbers"},
        {{"--call-thresholds", "-1,-0.2,0.2,x", "x"}, "is not four numbers"},
        {{"--call-thresholds", "-0.1,-0.2,0.2,0.7", "x"}, "must rise"},
        {{"--genes-bed", "", "x"}, "empty"},
        {{"--cns=1", "x"}, "takes no value"},
    };
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(ParseCliOptions(c.args, &o, &error)) << c.args[0];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// levelmap-cli names every file it wrote and the sex it guessed for the
// calls: a male sample, its X at -1 against the default female reference.
TEST(PeerFiles, CliTellsTheFilesAndTheGuessedSex) {
    CTempDir dir;
    const std::string input = dir.Path("m.cnr");
    WriteFile(input,
              CnvkitTable({{"chr1", {"0.01", "-0.01", "0", "0.02"}}, {"chrX", {"-1", "-1"}}}));
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    ASSERT_EQ(RunLevelmapCli({"--cns", "--vcf", "--bed", input}, out, err), kExitDone);
    std::fflush(err);
    std::rewind(err);
    std::string said;
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, err)) > 0;)
        said.append(buf, got);
    std::fclose(out);
    std::fclose(err);
    for (const char* name : {"m.cns", "m.vcf", "m.calls.bed"})
        EXPECT_NE(said.find("Wrote " + dir.Path(name) + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Sex for the calls, guessed from X and Y (--sample-sex): m male (X mean "
                        "-1.000)\n"),
              std::string::npos)
        << said;
    // Neutral there: no call on X.
    EXPECT_EQ(ReadFile(dir.Path("m.calls.bed")).find("chrX"), std::string::npos);
}
