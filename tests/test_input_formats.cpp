// The input formats other than the Levelmap table: each read from a small
// hand-written fixture (tests/data/formats), the same when gzip-compressed,
// told from its lines and never from its name, and several one-sample files
// joined into one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "load/LoadWarnings.h"
#include "data/ProbeTable.h"
#include "load/formats/ColumnRows.h"
#include "load/formats/InputFormat.h"
#include "tests/support/LoadedTable.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(LEVELMAP_TEST_DATA_DIR) + "/formats/" + name;
}

// Joins the compile-time data directory with the "formats" subfolder, so each fixture is found by
// its bare file name.
std::string FloatText(float v) {
    // std::to_chars without a format gives the shortest text that reads back to the same float, so
    // 0.35f prints as "0.35" and not as a long expansion; 32 bytes is more than any float needs.
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// One row as "pID|Name|Chr|Pos|End|value,value", NA for a missing value.
std::string RowText(const CLoadedTable& t, size_t i) {
    // Probes are held by pointer; the end comes from EndPosition, which is why formats with a
    // single position show End equal to Pos in the expected rows.
    const CProbe& p = *t.m_probes[i];
    std::string text = std::string(p.m_strID.View()) + "|" + std::string(p.m_strName.View()) + "|" +
                       std::to_string(p.m_nChr) + "|" + std::to_string(p.m_nPos) + "|" +
                       std::to_string(t.EndPosition(i)) + "|";
    for (size_t s = 0; s < static_cast<size_t>(t.m_nSamples); ++s)
        text += (s > 0 ? "," : "") + (p.m_valid[s] ? FloatText(p.m_values[s])
                                                   : (p.m_values[s] == 0.0f ? "NA" : "NA(not 0)"));
    return text;
}

std::vector<std::string> Rows(const CLoadedTable& t) {
    // One text per probe, in table order, so comparing two vectors checks both the contents and
    // the order of the rows.
    std::vector<std::string> rows;
    for (size_t i = 0; i < t.m_probes.size(); ++i)
        rows.push_back(RowText(t, i));
    return rows;
}

// Everything a load gives, for comparing two loads.
std::vector<std::string> Describe(const CLoadedTable& t) {
    // Adds the format, the count of ends, the sample names and every warning to the rows, so two
    // loads that agree on values but differ in anything else still compare unequal; end values
    // themselves already appear in each row text.
    std::vector<std::string> d = Rows(t);
    d.push_back(std::string("format ") + InputFormatName(t.m_format));
    d.push_back("ends " + std::to_string(t.m_ends.size()));
    for (const std::string& name : t.m_sampleNames)
        d.push_back("sample " + name);
    for (const std::string& w : LoadWarningTexts(t.report))
        d.push_back("warning " + w);
    return d;
}

// Expected result of loading one fixture with its format detected; the warning texts are fragments
// matched with find, so a case pins only the part of each message it lists.
struct SFixtureCase {
    const char* file;
    EInputFormat format;
    std::vector<std::string> samples;
    std::vector<std::string> rows;
    // Texts the warnings hold, in order (one per warning).
    std::vector<std::string> warnings;
};

// X is stored as chromosome 23 and Y as 24, as the expected rows show; rows on other contigs are
// dropped with one summarising warning. The QDNAseq bins table and IGV fixtures describe the same
// bins and differ only in where the first dropped row sits.
std::vector<SFixtureCase> FixtureCases() {
    return {
        {"S1.cnr",
         EInputFormat::Cnvkit,
         {"S1"},
         {"chr1:1-1000|Antitarget|1|1|1000|-0.12", "chr1:1001-2000|GENE1|1|1001|2000|0.35",
          // log2 of -20 and weight 0: no coverage.
          "chr1:2001-3000|GENE1|1|2001|3000|NA", "chr1:3001-4000|GENE2|1|3001|4000|NA",
          "chr2:501-1500|GENE3|2|501|1500|-0.73", "chrX:101-1100|GENE4|23|101|1100|-1.02",
          "chrY:2001-2500|GENE5|24|2001|2500|NA"},
         {"2 rows on other contigs than the numbered chromosomes, X and Y were left out "
          "(\"chr1_KI270706v1_random\", \"chrM\"), the first on line 6"}},
        {"tumor.denoisedCR.tsv",
         EInputFormat::Gatk,
         {"TUMOR-01"},
         {"chr1:1-1000|chr1:1-1000|1|1|1000|0.052",
          "chr1:1001-2000|chr1:1001-2000|1|1001|2000|-0.331",
          "chr1:2001-3000|chr1:2001-3000|1|2001|3000|0.918",
          "chr2:1-1000|chr2:1-1000|2|1|1000|-0.064",
          "chrX:5001-6000|chrX:5001-6000|23|5001|6000|-0.987"},
         {"1 row on another contig than the numbered chromosomes, X and Y was left out "
          "(\"chrEBV\"), the first on line 11"}},
        {"cohort.bins.tsv",
         EInputFormat::QdnaseqBins,
         {"S01", "S02"},
         {"1:1-15000|1:1-15000|1|1|15000|NA,NA",
          "1:15001-30000|1:15001-30000|1|15001|30000|0.125,-0.311",
          "1:30001-45000|1:30001-45000|1|30001|45000|0.08,NA",
          "2:1-15000|2:1-15000|2|1|15000|-0.5,-0.402", "X:1-15000|X:1-15000|23|1|15000|-1.2,0.05"},
         {"(\"MT\"), the first on line 7"}},
        {"cohort.igv",
         EInputFormat::QdnaseqIgv,
         {"S01", "S02"},
         {"1:1-15000|1:1-15000|1|1|15000|NA,NA",
          "1:15001-30000|1:15001-30000|1|15001|30000|0.125,-0.311",
          "1:30001-45000|1:30001-45000|1|30001|45000|0.08,NA",
          "2:1-15000|2:1-15000|2|1|15000|-0.5,-0.402", "X:1-15000|X:1-15000|23|1|15000|-1.2,0.05"},
         {"(\"MT\"), the first on line 9"}},
        {"Tumor_LogR.txt",
         EInputFormat::Ascat,
         {"T01", "T02"},
         {"SNP_A-1|SNP_A-1|1|1200|1200|0.0123,-0.2001", "SNP_A-2|SNP_A-2|1|2400|2400|NA,-0.1502",
          // -Inf is R's mark of a ratio that could not be taken: missing.
          "SNP_A-3|SNP_A-3|2|800|800|NA,0.3004", "SNP_A-4|SNP_A-4|23|900|900|0.5,NA"},
         {"(\"MT\"), the first on line 6"}},
        {"FullDataTable.txt",
         EInputFormat::IlluminaMatrix,
         {"P1", "P2"},
         {"rs1000|rs1000|1|10500|10500|0.0311,-0.1024", "rs1001|rs1001|1|20500|20500|NA,0.2211",
          "rs1002|rs1002|23|150000|150000|-0.8032,NA", "rs1005|rs1005|24|2800000|2800000|-2.1,0.1"},
         {"3 rows on other contigs than the numbered chromosomes, X and Y were left out (\"XY\", "
          "\"MT\", \"0\"), the first on line 4"}},
    };
}

void ExpectWarnings(const CLoadedTable& t, const std::vector<std::string>& want,
                    const std::string& what) {
    // The warning count must match exactly; because this is an ASSERT inside a helper, a count
    // mismatch returns from the helper only and the calling test goes on.
    const std::vector<std::string> have = LoadWarningTexts(t.report);
    ASSERT_EQ(have.size(), want.size()) << what;
    // Warnings are compared pairwise by position, so a fragment matching a different warning than
    // the one at its own index still fails.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NE(have[i].find(want[i]), std::string::npos)
            << what << ": " << have[i] << "\n  should hold: " << want[i];
}

TEST(InputFormats, EachFormatFromItsFixture) {
    // Each fixture is loaded twice: once with the format detected, then once with the format
    // named. The second load must give an identical Describe result.
    for (const SFixtureCase& c : FixtureCases()) {
        CLoadedTable t;
        ASSERT_TRUE(t.Load(Fixture(c.file))) << c.file << ": " << LoadErrorReason(t.report);
        EXPECT_EQ(t.m_format, c.format) << c.file;
        // Plain-text fixtures must not be reported as compressed; the gzip test checks the
        // opposite case.
        EXPECT_FALSE(t.report.compressed) << c.file;
        EXPECT_EQ(t.m_sampleNames, c.samples) << c.file;
        EXPECT_EQ(t.m_nSamples, static_cast<int>(c.samples.size())) << c.file;
        EXPECT_EQ(Rows(t), c.rows) << c.file;
        EXPECT_EQ(t.m_nProbes, static_cast<int>(c.rows.size())) << c.file;
        // Ends are kept only where the format has them.
        const bool ends =
            c.format != EInputFormat::Ascat && c.format != EInputFormat::IlluminaMatrix;
        // ASCAT and the Illumina matrix give a single position per row, so they keep no ends at
        // all. Every other format keeps exactly one end per row.
        EXPECT_EQ(t.m_ends.size(), ends ? c.rows.size() : 0u) << c.file;
        // Copy-constructs the table and compares ends, so a copy constructor that drops m_ends
        // fails here.
        EXPECT_EQ(CLoadedTable(t).m_ends, t.m_ends) << c.file; // a copy keeps them
        ExpectWarnings(t, c.warnings, c.file);
        // The format can be named too, with the same result.
        CLoadedTable named;
        // Naming the format skips detection but must not change rows, samples or warnings.
        named.options.format = c.format;
        ASSERT_TRUE(named.Load(Fixture(c.file))) << c.file;
        EXPECT_EQ(Describe(named), Describe(t)) << c.file;
    }
}

TEST(InputFormats, GzipOfEachFixtureIsTheSameTable) {
    // One temporary directory serves all fixtures; each encoding overwrites the same .gz path
    // before it is read.
    CTempDir dir;
    for (const SFixtureCase& c : FixtureCases()) {
        CLoadedTable plain;
        ASSERT_TRUE(plain.Load(Fixture(c.file)));
        const std::string text = ReadFile(Fixture(c.file));
        // Two gzip encodings of the same text: a single member, and many small blocks. Both must
        // decode to the table read from the plain file.
        for (const auto& [how, bytes] :
             {std::pair<const char*, std::string>{"one member", GzipBytes(text)},
              {"bgzip blocks of 50 bytes", GzipBytes(text, 50, true)}}) {
            // The same stem, so that a sample named after the file keeps its
            // name.
            const std::string path = dir.Path(std::string(c.file) + ".gz");
            WriteFile(path, bytes);
            // One and two jobs, with a 16-byte chunk size, so the compressed stream is also read
            // in many small pieces on the threaded path.
            for (int jobs : {1, 2}) {
                CLoadedTable packed;
                packed.options.jobs = jobs;
                packed.options.chunkBytes = 16;
                ASSERT_TRUE(packed.Load(path))
                    << c.file << ", " << how << ": " << LoadErrorReason(packed.report);
                EXPECT_TRUE(packed.report.compressed);
                // The whole Describe must match the plain load, including warnings whose line
                // numbers must not shift with decompression or chunking.
                EXPECT_EQ(Describe(packed), Describe(plain))
                    << c.file << ", " << how << ", jobs " << jobs;
            }
        }
    }
}

TEST(InputFormats, ChunkedReadingIsTheSameAsLineByLine) {
    // A larger cnvkit file with every oddity, read in chunks of many sizes.
    std::string text = "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n";
    // Rows for i = 0..399 on chr1..chr4 (i / 100 + 1). Some i give an unplaced contig (i % 37 ==
    // 5) or chrM (i % 53 == 7); the 37 test comes first, so i = 5 is "chrUn_GL000195v1" and i = 7
    // is "chrM".
    for (int i = 0; i < 400; ++i) {
        const std::string chr = i % 37 == 5   ? "chrUn_GL000195v1"
                                : i % 53 == 7 ? "chrM"
                                              : "chr" + std::to_string(1 + i / 100);
        // When i % 71 == 3 the start is pulled back by 5000. For i = 74 that gives 69000 after i =
        // 73's 73000, which makes the positions go down.
        const int start = (i % 100) * 1000 - (i % 71 == 3 ? 5000 : 0);
        // Every 13th row has log2 -20, every 17th "nan" and every 19th the comma decimal "0,5".
        // Otherwise the value is (i % 9 - 4) followed by ".25", e.g. i = 1 gives "-3.25". i = 0
        // gives "-20" with weight "0", since 0 % 23 == 0.
        const std::string log2 = i % 13 == 0   ? "-20"
                                 : i % 17 == 0 ? "nan"
                                 : i % 19 == 0 ? "0,5"
                                               : std::to_string((i % 9) - 4) + ".25";
        // The gene is written in double quotes ("G" plus i) to check that quoting is removed in
        // every read mode.
        text += chr + "\t" + std::to_string(start) + "\t" + std::to_string(start + 1000) + "\t\"G" +
                std::to_string(i) + "\"\t5\t" + log2 + "\t" + (i % 23 == 0 ? "0" : "0.8") + "\n";
    }
    CTempDir dir;
    const std::string path = dir.Path("big.cnr");
    WriteFile(path, text);
    CLoadedTable reference;
    // A single job is the reference. The reference load must report zero chunked lines, which
    // means it reads the file line by line.
    reference.options.jobs = 1;
    ASSERT_TRUE(reference.Load(path));
    EXPECT_EQ(reference.report.chunkedLines, 0);
    const std::vector<std::string> want = Describe(reference);
    // The odd input is all reported.
    const std::string warnings = [&] {
        std::string all;
        for (const std::string& w : LoadWarningTexts(reference.report))
            all += w + "\n";
        return all;
    }();
    EXPECT_NE(warnings.find("\"chrUn_GL000195v1\", \"chrM\""), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("positions go down"), std::string::npos) << warnings;
    // The comma decimal first appears at i = 19 and is named by its text in a warning.
    EXPECT_NE(warnings.find("\"0,5\""), std::string::npos) << warnings;
    for (int jobs : {2, 3}) {
        // The chunk sizes range from a single byte, smaller than any line, up to 999 bytes, which
        // holds several lines. This puts chunk boundaries at many different places within lines.
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{100}, size_t{999}}) {
            CLoadedTable t;
            t.options.jobs = jobs;
            t.options.chunkBytes = chunk;
            ASSERT_TRUE(t.Load(path));
            // With more than one job, most of the 400 lines must go through the chunked reader.
            // Otherwise this comparison would only repeat the line-by-line path.
            EXPECT_GT(t.report.chunkedLines, 300) << jobs << " " << chunk;
            EXPECT_EQ(Describe(t), want) << jobs << " threads, chunks of " << chunk;
        }
    }
}

TEST(InputFormats, FormatIsToldFromTheLinesNeverFromTheName) {
    CTempDir dir;
    // A cnvkit file named like a Levelmap table: cnvkit, named after the
    // stem.
    WriteFile(dir.Path("sample7.txt"), ReadFile(Fixture("S1.cnr")));
    CLoadedTable cnr;
    ASSERT_TRUE(cnr.Load(dir.Path("sample7.txt")));
    EXPECT_EQ(cnr.m_format, EInputFormat::Cnvkit);
    // The one sample takes its name from the file stem, so here "sample7" rather than "S1".
    EXPECT_EQ(cnr.m_sampleNames, std::vector<std::string>{"sample7"});
    // A Levelmap table named like the others, and Levelmap tables whose first
    // line begins like a SAM or IGV line: the Levelmap table, read as always.
    const std::string rows = "p1\tn1\t1\t100\t0.5\np2\tn2\t1\t200\t-0.5\n";
    // Each name ends like another format's file, and the first header cell starts with "@" or "#".
    // The Levelmap header must still win.
    for (const auto& [name, header] :
         {std::pair<const char*, std::string>{"t.cnr", "pID\tName\tChr\tPos\tS"},
          {"t.denoisedCR.tsv", "@ID\tName\tChr\tPos\tS"},
          {"t.igv", "#pID\tName\tChr\tPos\tS"}}) {
        WriteFile(dir.Path(name), header + "\n" + rows);
        CLoadedTable t;
        ASSERT_TRUE(t.Load(dir.Path(name))) << name;
        EXPECT_EQ(t.m_format, EInputFormat::Levelmap) << name;
        EXPECT_EQ(Rows(t),
                  (std::vector<std::string>{"p1|n1|1|100|100|0.5", "p2|n2|1|200|200|-0.5"}))
            << name;
        // Levelmap tables keep no ends, so m_ends stays empty.
        EXPECT_TRUE(t.m_ends.empty()) << name;
    }
}

TEST(InputFormats, NamedFormatThatDoesNotFitFails) {
    struct SCase {
        EInputFormat format;
        const char* file;
        const char* reason;
    } cases[] = {
        {EInputFormat::Gatk, "S1.cnr",
         "the file is not read as GATK copy ratios: its header lacks the columns \"CONTIG\" and "
         "\"LOG2_COPY_RATIO\""},
        {EInputFormat::Cnvkit, "tumor.denoisedCR.tsv",
         "the file is not read as cnvkit bin ratios: its header lacks the columns "
         "\"chromosome\", \"gene\" and \"log2\""},
        {EInputFormat::IlluminaMatrix, "Tumor_LogR.txt",
         "its header lacks the columns \"Name\", \"Chr\", \"Position\" and "
         "\"SAMPLE.Log R Ratio\""},
        {EInputFormat::QdnaseqBins, "cohort.igv",
         "\"feature\", \"chromosome\", \"start\" and \"end\""},
        {EInputFormat::Ascat, "FullDataTable.txt", "an empty first column, \"chrs\" and \"pos\""},
    };
    // Each case names a format and loads a fixture of a different format. The load must fail with
    // NotTheFormat, its reason must list the missing header columns, and no probes may be kept.
    for (const SCase& c : cases) {
        CLoadedTable t;
        t.options.format = c.format;
        EXPECT_FALSE(t.Load(Fixture(c.file))) << c.file;
        EXPECT_EQ(t.report.error, ELoadError::NotTheFormat) << c.file;
        EXPECT_NE(LoadErrorReason(t.report).find(c.reason), std::string::npos)
            << c.file << ": " << LoadErrorReason(t.report);
        EXPECT_EQ(t.m_nProbes, 0) << c.file;
    }
    // The Levelmap table, named, reads any file as one: a cnvkit file's
    // columns from the fifth on are samples.
    CLoadedTable t;
    t.options.format = EInputFormat::Levelmap;
    // When Levelmap is named, every column after the fourth becomes a sample, so S1.cnr's depth,
    // log2 and weight columns become three samples.
    ASSERT_TRUE(t.Load(Fixture("S1.cnr")));
    EXPECT_EQ(t.m_format, EInputFormat::Levelmap);
    EXPECT_EQ(t.m_sampleNames, (std::vector<std::string>{"depth", "log2", "weight"}));
    // 9 rows: the 7 that the cnvkit read keeps plus the 2 it drops for lying on other contigs,
    // since the Levelmap read drops none of them here.
    EXPECT_EQ(t.m_nProbes, 9);
    // Only "@" lines and no header.
    CTempDir dir;
    // The file has only "@" header lines and no column header line, so GATK cannot find its
    // columns and fails.
    WriteFile(dir.Path("h.tsv"), "@HD\tVN:1.6\n@RG\tID:x\tSM:y\n");
    CLoadedTable gatk;
    gatk.options.format = EInputFormat::Gatk;
    EXPECT_FALSE(gatk.Load(dir.Path("h.tsv")));
    EXPECT_EQ(gatk.report.error, ELoadError::NotTheFormat);
}

TEST(InputFormats, LayoutsOfTheOtherWaysTheFormatsAreWritten) {
    CTempDir dir;
    struct SCase {
        const char* name;
        std::string text;
        EInputFormat format;
        std::vector<std::string> samples;
        std::vector<std::string> rows;
    } cases[] = {
        // IGV counts starts from 0 unless a line says coords=1.
        {"IGV without coords=1",
         "#type=COPY_NUMBER\nchromosome\tstart\tend\tfeature\tA\nchr3\t0\t500\tbin1\t0.5\n",
         EInputFormat::QdnaseqIgv,
         {"A"},
         {"bin1|bin1|3|1|500|0.5"}},
        // IGV reads the first four columns whatever their headings.
        {"IGV with other headings",
         "#track coords=1 name=x\nChr\tStart\tStop\tName\tA\nchr3\t1\t500\tbin1\t0.5\n",
         EInputFormat::QdnaseqIgv,
         {"A"},
         {"bin1|bin1|3|1|500|0.5"}},
        // R's write.table: the header lacks the row names' cell, texts are
        // quoted.
        {"ASCAT from write.table",
         "\"chrs\"\t\"pos\"\t\"T01\"\n\"SNP_A-1\"\t\"1\"\t1200\t0.25\n\"SNP_A-2\"\t\"X\"\t99\tNA\n",
         EInputFormat::Ascat,
         {"T01"},
         {"SNP_A-1|SNP_A-1|1|1200|1200|0.25", "SNP_A-2|SNP_A-2|23|99|99|NA"}},
        {"ASCAT with Chromosome and Position",
         "\tChromosome\tPosition\tT01\nSNP_A-1\tchr7\t1200\t0.25\n",
         EInputFormat::Ascat,
         {"T01"},
         {"SNP_A-1|SNP_A-1|7|1200|1200|0.25"}},
        // GATK without an @RG line: the sample is named after the file.
        {"GATK without @RG",
         "@HD\tVN:1.6\nCONTIG\tSTART\tEND\tLOG2_COPY_RATIO\n1\t1\t100\t0.5\n",
         EInputFormat::Gatk,
         {"input"},
         {"1:1-100|1:1-100|1|1|100|0.5"}},
        // cnvkit's columns in another order, with words for missing values.
        {"cnvkit in another order",
         "gene\tlog2\tchromosome\tend\tstart\nG\tinf\tchr2\t200\t100\nG\tNone\tchr2\t300\t200\n"
         "G\t0.5\tchr2\t400\t300\n",
         EInputFormat::Cnvkit,
         {"input"},
         {"chr2:101-200|G|2|101|200|NA", "chr2:201-300|G|2|201|300|NA",
          "chr2:301-400|G|2|301|400|0.5"}},
        {"Illumina with CR LF line ends",
         "Name\tChr\tPosition\tA.Log R Ratio\tA.B Allele Freq\r\nrs1\tchr1\t10\t-0.5\t0.5\r\n",
         EInputFormat::IlluminaMatrix,
         {"A"},
         {"rs1|rs1|1|10|10|-0.5"}},
    };
    for (const SCase& c : cases) {
        // Every case is written to the same neutral name "input.tsv", so the format must be
        // detected from the content. Where a sample is named after the file, it becomes "input".
        const std::string path = dir.Path("input.tsv");
        WriteFile(path, c.text);
        CLoadedTable t;
        ASSERT_TRUE(t.Load(path)) << c.name << ": " << LoadErrorReason(t.report);
        EXPECT_EQ(t.m_format, c.format) << c.name;
        EXPECT_EQ(t.m_sampleNames, c.samples) << c.name;
        EXPECT_EQ(Rows(t), c.rows) << c.name;
        // The failure message is only evaluated when the expectation fails, so front() is reached
        // only when the warning list is non-empty.
        EXPECT_TRUE(LoadWarningTexts(t.report).empty()) << c.name << ": " << LoadWarningTexts(t.report).front();
    }
}

TEST(InputFormats, ChromosomeNamesAndMissingWords) {
    struct SChr {
        const char* text;
        bool numbered;
    } chromosomes[] = {
        {"1", true},
        {"chr1", true},
        {"CHR22", true},
        {"chrX", true},
        {"y", true},
        {" chr7 ", true},
        {"25", true},
        {"chr01", true},
        {"0", false},
        {"chr0", false},
        {"chrM", false},
        {"MT", false},
        {"XY", false},
        {"chrEBV", false},
        {"chrUn_GL000195v1", false},
        {"chr1_KI270706v1_random", false},
        {"chr22_KI270879v1_alt", false},
        {"HLA-A*01:01:01:01", false},
        {"", false},
        {"chr", false},
        {"1q", false},
        {"chr1.0", false},
        {"chr99999999999", false},
        {"-1", false},
        {"chr 5", true},
        {"Chr05", true},
    };
    // The table pins these rules: an optional "chr" in any case is allowed, as are surrounding or
    // inner spaces, leading zeros, X and Y in any case, and 25. Rejected are 0, mitochondrial
    // names, XY, alt and random contigs, an empty name, a bare "chr", trailing text, decimals,
    // overflow and a sign.
    for (const SChr& c : chromosomes)
        EXPECT_EQ(IsNumberedChromosome(c.text), c.numbered) << c.text;
    struct SValue {
        const char* text;
        bool measured;
        float value;
        bool plain;
    } values[] = {
        {"0.25", true, 0.25f, true},   {"", false, 0.0f, true},
        {"NA", false, 0.0f, true},     {"na", false, 0.0f, true},
        {"nan", false, 0.0f, true},    {"-inf", false, 0.0f, true},
        {"Inf", false, 0.0f, true},    {"+Infinity", false, 0.0f, true},
        {"null", false, 0.0f, true},   {"None", false, 0.0f, true},
        {"none1", true, 0.0f, false},  {"0,5", true, 0.0f, false},
        {"1.5abc", true, 1.5f, false},
    };
    for (const SValue& v : values) {
        // Every output starts at a value the function would never produce, so an output it leaves
        // unwritten shows up as a mismatch.
        float value = -1.0f;
        bool plain = false;
        EXPECT_EQ(ReadBinValue(v.text, &value, &plain), v.measured) << v.text;
        EXPECT_EQ(value, v.value) << v.text;
        EXPECT_EQ(plain, v.plain) << v.text;
    }
}

TEST(InputFormats, FileStems) {
    // FileStem drops the directory, a trailing .gz or .bgz, and then one more extension. So
    // "tumor.denoisedCR.tsv.bgz" keeps its inner dot, and dots in directory names are ignored.
    EXPECT_EQ(FileStem("a/b/S1.cnr"), "S1");
    EXPECT_EQ(FileStem("S1.cnr.gz"), "S1");
    EXPECT_EQ(FileStem("dir.v2/tumor.denoisedCR.tsv.bgz"), "tumor.denoisedCR");
    EXPECT_EQ(FileStem("noext"), "noext");
    EXPECT_EQ(FileStem("x.gz"), "x");
    // PathStem removes the same endings but keeps the directory.
    EXPECT_EQ(PathStem("dir.v2/table.txt.gz"), "dir.v2/table");
    EXPECT_EQ(PathStem("dir.v2/table"), "dir.v2/table");
}

TEST(InputFormats, DamagedGzipFailsToLoad) {
    std::string text = ReadFile(Fixture("S1.cnr"));
    // 2000 extra rows make the compressed stream long, so cutting it in half leaves a truncated
    // stream with plenty of data before the cut.
    for (int i = 0; i < 2000; ++i)
        text += "chr3\t" + std::to_string(i * 100) + "\t" + std::to_string(i * 100 + 100) +
                "\tG\t1\t0.5\t1\n";
    const std::string packed = GzipBytes(text);
    CTempDir dir;
    const std::string path = dir.Path("cut.cnr.gz");
    // Only the first half of the gzip bytes is written, so the stream ends without its trailer.
    WriteFile(path, packed.substr(0, packed.size() / 2));
    for (int jobs : {1, 2}) {
        CLoadedTable t;
        t.options.jobs = jobs;
        t.options.chunkBytes = 512;
        // Both the single-job and the two-job paths must fail with Damaged, and the failed load
        // must leave no probes and no ends.
        EXPECT_FALSE(t.Load(path));
        EXPECT_EQ(t.report.error, ELoadError::Damaged);
        EXPECT_EQ(LoadErrorReason(t.report), "the gzip-compressed data are damaged or cut short");
        EXPECT_EQ(t.m_nProbes, 0);
        EXPECT_TRUE(t.m_ends.empty());
    }
}

TEST(InputFormats, OneSampleFilesJoinByChromosomeStartAndEnd) {
    // Three cnvkit files of different bins: the union, each bin missing in
    // the samples of the files that lack it, in order of chromosome and
    // position.
    CLoadedTable t;
    // The joined table has one sample per file, named after each file's stem, and rows are matched
    // on chromosome, start and end.
    ASSERT_TRUE(t.Load(std::vector<std::string>{Fixture("cohort-a.cnr"), Fixture("cohort-b.cnr"),
                                                Fixture("cohort-c.cnr")}))
        << LoadErrorReason(t.report);
    EXPECT_EQ(t.m_sampleNames, (std::vector<std::string>{"cohort-a", "cohort-b", "cohort-c"}));
    EXPECT_EQ(t.report.inputFiles, 3);
    EXPECT_EQ(t.m_format, EInputFormat::Cnvkit);
    EXPECT_EQ(Rows(t), (std::vector<std::string>{
                           "chr1:1-1000|A|1|1|1000|0.1,1.1,2.1",
                           "chr1:1001-2000|A|1|1001|2000|0.2,NA,2.2",
                           "chr1:2001-3000|B|1|2001|3000|0.3,1.3,NA",
                           "chr1:3001-4000|B|1|3001|4000|0.4,1.4,2.4",
                           "chr2:1-1000|C|2|1|1000|-0.1,-1.1,-2.1",
                           "chr2:1001-2000|D|2|1001|2000|NA,-1.2,NA",
                       }));
    // Only rows 1, 4 and 5 have a value from every file: 3 of 6 bins, 50.0 %.
    ExpectWarnings(t,
                   {"Only 3 of the 6 bins (50.0 %) are in every file; the files were joined over "
                    "all 6 bins"},
                   "cohort");
    // Bins in the same order in every file, the same file twice: no warning
    // about shared bins, one row per bin, the file's warnings once per file
    // and naming it, and the sample's name twice.
    CLoadedTable same;
    // The same file twice gives 7 rows and 2 samples. Its identical bins need no shared-bin
    // warning.
    ASSERT_TRUE(same.Load(std::vector<std::string>{Fixture("S1.cnr"), Fixture("S1.cnr")}));
    EXPECT_EQ(same.m_nProbes, 7);
    EXPECT_EQ(same.m_nSamples, 2);
    const std::vector<std::string> warnings = LoadWarningTexts(same.report);
    // 3 warnings: one for the repeated name "S1", then the file's own dropped-contig warning once
    // for each of its two loads, each prefixed with the path.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("the first \"S1\" in samples 1 and 2"), std::string::npos)
        << warnings[0];
    // rfind with position 0 is a starts-with test, so the path must open the warning.
    EXPECT_EQ(warnings[1].rfind(Fixture("S1.cnr") + ": 2 rows on other contigs", 0), 0u)
        << warnings[1];
    // Progress over all the files, of all their bytes.
    std::int64_t all = 0;
    // The progress total is the sum of the three files' sizes on disk.
    for (const char* name : {"cohort-a.cnr", "cohort-b.cnr", "cohort-c.cnr"})
        all += static_cast<std::int64_t>(std::filesystem::file_size(Fixture(name)));
    std::vector<std::pair<std::int64_t, std::int64_t>> told;
    CLoadedTable progress;
    progress.options.onProgress = [&](std::int64_t done, std::int64_t total) {
        told.emplace_back(done, total);
    };
    ASSERT_TRUE(progress.Load(std::vector<std::string>{
        Fixture("cohort-a.cnr"), Fixture("cohort-b.cnr"), Fixture("cohort-c.cnr")}));
    // One report per file. Every report carries the same total, done rises strictly, and the last
    // report reaches the full total.
    ASSERT_EQ(told.size(), 3u);
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].second, all);
        EXPECT_GT(told[i].first, i > 0 ? told[i - 1].first : 0);
    }
    EXPECT_EQ(told.back().first, all);
    // A file that fails names itself.
    CLoadedTable failed;
    // The first file loads but the second does not exist. The whole join fails with CannotOpen and
    // errorFile set to the missing path.
    EXPECT_FALSE(failed.Load(std::vector<std::string>{Fixture("S1.cnr"), Fixture("absent.cnr")}));
    EXPECT_EQ(failed.report.error, ELoadError::CannotOpen);
    EXPECT_EQ(failed.report.errorFile, Fixture("absent.cnr"));
}

// The load's warnings about sample names, tables without probes and
// positions beyond the 32-bit range, in the formats and in joined tables.
TEST(InputFormats, NamesEmptyTablesAndClampedPositionsAreTold) {
    CTempDir dir;
    const std::string cnrHeader = "chromosome\tstart\tend\tgene\tlog2\n";
    struct SCase {
        const char* name;
        std::string text;
        int probes;
        std::vector<std::string> warnings;
    } cases[] = {
        // The sample columns of QDNAseq start at the fifth.
        {"names.tsv",
         "feature\tchromosome\tstart\tend\tS01\tS01\t\n1:1-10\t1\t1\t10\t0.1\t0.2\t0.3\n",
         1,
         {"1 sample has an empty name in the header, the first in column 7",
          "1 sample has the name of an earlier sample, which makes SEG rows and picture names "
          "ambiguous, the first \"S01\" in columns 5 and 6"}},
        // Illumina's samples are wherever their columns are.
        {"matrix.txt",
         "Name\tChr\tPosition\tP1.Log R Ratio\tP1.B Allele Freq\tP1.Log R Ratio\n"
         "rs1\t1\t10\t0.5\t0.4\t0.6\n",
         1,
         {"the first \"P1\" in columns 4 and 6"}},
        {"header.cnr", cnrHeader, 0, {"the table has no probes"}},
        {"mito.cnr",
         cnrHeader + "chrM\t0\t100\tMT-ND1\t0.5\n",
         0,
         {"1 row on another contig than the numbered chromosomes, X and Y was left out (\"chrM\")",
          "the table has no probes"}},
        // An end beyond the 32-bit range, and a start that is at its end
        // and moves past it when counted from 1.
        {"far.cnr",
         cnrHeader + "chr1\t0\t3000000000\tG\t0.5\nchr1\t2147483647\t2147483647\tG\t0.5\n",
         2,
         {"2 positions lie outside -2147483648 to 2147483647 and were read as the nearer end, "
          "the first \"3000000000\" on line 2",
          // Clamped, the second bin lies inside the first.
          "1 bin begins inside the bin before it"}},
    };
    for (const SCase& c : cases) {
        const std::string path = dir.Path(c.name);
        WriteFile(path, c.text);
        CLoadedTable t;
        ASSERT_TRUE(t.Load(path)) << c.name << ": " << LoadErrorReason(t.report);
        EXPECT_EQ(t.m_nProbes, c.probes) << c.name;
        ExpectWarnings(t, c.warnings, c.name);
    }
    CLoadedTable far;
    // The far file is loaded again to check the clamped values. The first bin ends at 2147483647,
    // and the second starts and ends there.
    ASSERT_TRUE(far.Load(dir.Path("far.cnr")));
    EXPECT_EQ(Rows(far), (std::vector<std::string>{"chr1:1-2147483647|G|1|1|2147483647|0.5",
                                                   "chr1:2147483647-2147483647|G|1|2147483647|"
                                                   "2147483647|0.5"}));

    // Joined: names repeated across the files are told by their samples'
    // numbers; a file without probes is told of with its name, and a join of
    // files that all have none once, as a table without probes.
    std::filesystem::create_directories(dir.Path("a"));
    std::filesystem::create_directories(dir.Path("b"));
    // Both files share the stem "S1" from different directories, so the repeated name is reported
    // by sample numbers rather than by file.
    WriteFile(dir.Path("a/S1.cnr"), cnrHeader + "chr1\t0\t100\tG\t0.5\n");
    WriteFile(dir.Path("b/S1.cnr"), cnrHeader + "chr1\t0\t100\tG\t0.7\n");
    CLoadedTable twice;
    // header.cnr adds a sample with no bins, so the one bin is missing from it and 0 of 1 bins are
    // in every file.
    ASSERT_TRUE(twice.Load(std::vector<std::string>{dir.Path("a/S1.cnr"), dir.Path("b/S1.cnr"),
                                                    dir.Path("header.cnr")}));
    EXPECT_EQ(twice.m_nProbes, 1);
    ExpectWarnings(twice,
                   {"the first \"S1\" in samples 1 and 2",
                    "Only 0 of the 1 bins (0.0 %) are in every file",
                    dir.Path("header.cnr") + ": the table has no probes"},
                   "joined");
    CLoadedTable none;
    // Both files are empty: one has only a header, and the other has only a chrM row that gets
    // dropped.
    ASSERT_TRUE(none.Load(std::vector<std::string>{dir.Path("header.cnr"), dir.Path("mito.cnr")}));
    EXPECT_EQ(none.m_nProbes, 0);
    const std::vector<std::string> said = LoadWarningTexts(none.report);
    ASSERT_FALSE(said.empty());
    // For a join where every file is empty, "no probes" appears exactly once, as the last warning
    // and without a file prefix.
    EXPECT_EQ(said.back(), "the table has no probes");
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& w) {
                                return w.find("the table has no probes") != std::string::npos;
                            }),
              1);
}

TEST(InputFormats, JoinedRowsRepeatedInAFilePairUpInOrder) {
    CTempDir dir;
    const std::string header = "CONTIG\tSTART\tEND\tLOG2_COPY_RATIO\n";
    // The same interval twice in both files, and a file of other bins that
    // go in between the first file's.
    WriteFile(dir.Path("a.tsv"),
              "@RG\tSM:a\n" + header + "1\t1\t10\t0.1\n1\t1\t10\t0.2\n1\t21\t30\t0.3\n");
    WriteFile(dir.Path("b.tsv"),
              "@RG\tSM:b\n" + header +
                  "1\t1\t10\t1.1\n1\t1\t10\t1.2\n1\t11\t20\t1.5\n1\t31\t40\t1.6\n");
    CLoadedTable t;
    // Repeated intervals pair up by their order within each file: a's first 1:1-10 goes with b's
    // first, and a's second with b's second. b's 11-20 lands between a's rows.
    ASSERT_TRUE(t.Load(std::vector<std::string>{dir.Path("a.tsv"), dir.Path("b.tsv")}));
    EXPECT_EQ(Rows(t), (std::vector<std::string>{
                           "1:1-10|1:1-10|1|1|10|0.1,1.1", "1:1-10|1:1-10|1|1|10|0.2,1.2",
                           "1:11-20|1:11-20|1|11|20|NA,1.5", "1:21-30|1:21-30|1|21|30|0.3,NA",
                           "1:31-40|1:31-40|1|31|40|NA,1.6"}));
}

TEST(InputFormats, JoinedRowsOfANewChromosomeFollowTheLastOneWhole) {
    // The second file goes on to chromosome 2 after a bin of chromosome 1
    // that the first file has bins after: those stay before chromosome 2.
    CTempDir dir;
    const std::string header = "CONTIG\tSTART\tEND\tLOG2_COPY_RATIO\n";
    // File a has three bins on chromosome 1. File b has a single bin on chromosome 1 and then
    // moves to chromosome 2.
    WriteFile(dir.Path("a.tsv"), header + "1\t1\t10\t0.1\n1\t11\t20\t0.2\n1\t21\t30\t0.3\n");
    WriteFile(dir.Path("b.tsv"), header + "1\t1\t10\t1.1\n2\t1\t10\t1.2\n");
    CLoadedTable t;
    ASSERT_TRUE(t.Load(std::vector<std::string>{dir.Path("a.tsv"), dir.Path("b.tsv")}));
    // a's later chromosome 1 bins (11-20 and 21-30) come before b's chromosome 2 bin, even though
    // b reached chromosome 2 right after 1:1-10.
    EXPECT_EQ(Rows(t), (std::vector<std::string>{
                           "1:1-10|1:1-10|1|1|10|0.1,1.1", "1:11-20|1:11-20|1|11|20|0.2,NA",
                           "1:21-30|1:21-30|1|21|30|0.3,NA", "2:1-10|2:1-10|2|1|10|NA,1.2"}));
}

TEST(InputFormats, BinValuesReadAsTheLevelmapTableReadsThem) {
    // Short decimals are read without from_chars; every number must come out
    // as ReadSampleValue reads it, to the bit, with the same flags.
    std::mt19937 random(11);
    // The hand-picked texts cover signs, bare dots, leading zeros, long integers, values near
    // float precision and range limits, a hex float, a comma decimal, spaces, and an integer
    // beyond 32 bits.
    std::vector<std::string> texts = {
        "0",          "-0",       "+0.5",       "5.",         ".5",        "-.5",
        "00012.50",   "16777215", "16777216",   "1677721.6",  "0.0000001", "9.999999",
        "1.17549435", "-20",      "-20.000001", "3.4e38",     "1e-45",     "0x1p3",
        "1,5",        "1.5 ",     " 1.5",       "12345678901"};
    // Each generated text has up to 8 whole digits and a sign one time in four. If there are no
    // whole digits, a dot and at least one digit are added, so the text never ends with a bare
    // sign. If there are whole digits and no fraction, the text is an integer without a dot.
    for (int i = 0; i < 200000; ++i) {
        std::string t = random() % 4 == 0 ? "-" : "";
        const int whole = static_cast<int>(random() % 9);
        const int fraction = static_cast<int>(random() % 10);
        for (int k = 0; k < whole; ++k)
            t += static_cast<char>('0' + random() % 10);
        if (fraction > 0 || whole == 0) {
            t += '.';
            for (int k = 0; k < std::max(fraction, 1); ++k)
                t += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        float want = -1.0f;
        bool wantPlain = false;
        const bool wantMeasured = ReadSampleValue(t, &want, &wantPlain);
        // The two readers start from different output values, so each must write every output for
        // the two results to match.
        float have = -2.0f;
        bool havePlain = true;
        const bool haveMeasured = ReadBinValue(t, &have, &havePlain);
        ASSERT_EQ(haveMeasured, wantMeasured) << t;
        ASSERT_EQ(havePlain, wantPlain) << t;
        // The floats are compared as bits, so -0 versus +0, or any other difference in the last
        // bit, counts as a mismatch.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(have), std::bit_cast<std::uint32_t>(want)) << t;
    }
}

} // namespace
