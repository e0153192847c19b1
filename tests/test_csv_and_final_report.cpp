// Comma-separated input tables and Illumina GenomeStudio Final Reports: each
// loads to the same table, and a run on it writes the same files, as its tab
// form; a Final Report whose sections or rows do not fit, and a file that is
// no table at all, are refused with a message that says what to do.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "load/LoadWarnings.h"
#include "data/ProbeTable.h"
#include "load/formats/InputFormat.h"
#include "tests/support/LoadedTable.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(LEVELMAP_TEST_DATA_DIR) + "/formats/" + name;
}

std::string FloatText(float v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The table as text: one "pID|Name|Chr|Pos|End|value,value" line per probe
// (NA for a missing value), then the sample names.
std::vector<std::string> Rows(const CLoadedTable& t) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < t.m_probes.size(); ++i) {
        const CProbe& p = *t.m_probes[i];
        std::string text = std::string(p.m_strID.View()) + "|" + std::string(p.m_strName.View()) +
                           "|" + std::to_string(p.m_nChr) + "|" + std::to_string(p.m_nPos) + "|" +
                           std::to_string(t.EndPosition(i)) + "|";
        for (size_t s = 0; s < static_cast<size_t>(t.m_nSamples); ++s)
            text +=
                (s > 0 ? "," : "") + (p.m_valid[s] ? FloatText(p.m_values[s])
                                                   : (p.m_values[s] == 0.0f ? "NA" : "NA(not 0)"));
        rows.push_back(text);
    }
    for (const std::string& name : t.m_sampleNames)
        rows.push_back("sample " + name);
    rows.push_back("ends " + std::to_string(t.m_ends.size()));
    return rows;
}

// Rows, the format and the warnings.
std::vector<std::string> Describe(const CLoadedTable& t) {
    std::vector<std::string> d = Rows(t);
    d.push_back(std::string("format ") + InputFormatName(t.m_format));
    for (const std::string& w : LoadWarningTexts(t.report))
        d.push_back("warning " + w);
    return d;
}

// A tab-separated text as a spreadsheet saves it comma-separated: a field
// that holds a comma within double quotes, every other as it is.
std::string CommaSeparated(const std::string& text) {
    std::string out;
    std::string field;
    auto flush = [&] {
        const bool quote = field.find(',') != std::string::npos && field.front() != '"';
        out += quote ? "\"" + field + "\"" : field;
        field.clear();
    };
    for (char c : text) {
        if (c == '\t' || c == '\n') {
            flush();
            out += c == '\t' ? ',' : '\n';
        } else {
            field += c;
        }
    }
    flush();
    return out;
}

// Runs levelmap-cli on args in-process; its exit status.
int RunCli(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = RunLevelmapCli(args, out, err);
    std::fclose(out);
    std::fclose(err);
    return status;
}

TEST(CsvInput, EachFormatCommaSeparatedIsItsTabForm) {
    CTempDir dir;
    // Hand-written pairs, and each tab fixture as a spreadsheet saves it
    // comma-separated (the same stem, so that a sample named after its file
    // keeps its name).
    std::vector<std::pair<std::string, std::string>> pairs = {
        {Fixture("table.tsv"), Fixture("table.csv")},
        {Fixture("S3.cnr"), Fixture("S3.csv")},
    };
    for (const char* name : {"S1.cnr", "tumor.denoisedCR.tsv", "cohort.bins.tsv", "Tumor_LogR.txt",
                             "FullDataTable.txt"}) {
        const std::string csv = dir.Path(FileStem(name) + ".csv");
        WriteFile(csv, CommaSeparated(ReadFile(Fixture(name))));
        pairs.emplace_back(Fixture(name), csv);
    }
    for (const auto& [tab, csv] : pairs) {
        CLoadedTable plain;
        ASSERT_TRUE(plain.Load(tab)) << tab << ": " << LoadErrorReason(plain.report);
        EXPECT_EQ(plain.report.separator, '\t');
        const std::vector<std::string> want = Describe(plain);
        // Told from the header, named as the format's comma-separated form,
        // line by line and in chunks on several threads.
        EInputFormat named;
        char separator;
        ASSERT_TRUE(ParseInputFormatName(InputFormatName(plain.m_format) + std::string("-csv"),
                                         &named, &separator));
        EXPECT_EQ(separator, ',');
        for (const bool name : {false, true}) {
            for (const int jobs : {1, 3}) {
                CLoadedTable t;
                t.options.jobs = jobs;
                t.options.chunkBytes = jobs > 1 ? 16 : 0;
                if (name) {
                    t.options.format = named;
                    t.options.separator = separator;
                }
                ASSERT_TRUE(t.Load(csv)) << csv << ": " << LoadErrorReason(t.report);
                EXPECT_EQ(t.report.separator, ',') << csv;
                EXPECT_EQ(Describe(t), want) << csv << (name ? ", named" : "") << ", jobs " << jobs;
            }
        }
        CLoadedTable t;
        ASSERT_TRUE(t.Load(csv));
        EXPECT_NE(LoadedText(t, t.report).find("comma-separated"), std::string::npos) << LoadedText(t, t.report);
        // gzip-compressed too.
        const std::string packed = dir.Path(FileStem(csv) + ".csv.gz");
        WriteFile(packed, GzipBytes(ReadFile(csv)));
        CLoadedTable gz;
        ASSERT_TRUE(gz.Load(packed)) << LoadErrorReason(gz.report);
        EXPECT_EQ(Describe(gz), want) << packed;
    }
    // A quoted field keeps its commas: the gene list of a cnvkit bin, the
    // name of a Levelmap probe (with its quotes, as in the tab form).
    CLoadedTable cnr;
    ASSERT_TRUE(cnr.Load(Fixture("S3.csv")));
    EXPECT_EQ(Rows(cnr)[1], "chr1:1001-2000|NRAS,CSDE1|1|1001|2000|0.35");
    CLoadedTable table;
    ASSERT_TRUE(table.Load(Fixture("table.csv")));
    EXPECT_EQ(Rows(table)[0], "p1|\"GENE1,GENE2\"|1|1000|1000|0.12,-0.05");
}

TEST(CsvInput, FormatNames) {
    struct SCase {
        const char* name;
        bool ok;
        EInputFormat format;
        char separator;
    } cases[] = {
        {"auto", true, EInputFormat::Auto, 0},
        {"levelmap-csv", true, EInputFormat::Levelmap, ','},
        {"cnvkit-csv", true, EInputFormat::Cnvkit, ','},
        {"gatk-csv", true, EInputFormat::Gatk, ','},
        {"qdnaseq-csv", true, EInputFormat::QdnaseqBins, ','},
        {"ascat-csv", true, EInputFormat::Ascat, ','},
        {"illumina-csv", true, EInputFormat::IlluminaMatrix, ','},
        {"illumina-report", true, EInputFormat::IlluminaReport, 0},
        // IGV files are tab-separated by definition; a Final Report's own
        // lines tell its separator.
        {"qdnaseq-igv-csv", false, EInputFormat::Auto, 0},
        {"illumina-report-csv", false, EInputFormat::Auto, 0},
        {"auto-csv", false, EInputFormat::Auto, 0},
        {"-csv", false, EInputFormat::Auto, 0},
        {"csv", false, EInputFormat::Auto, 0},
    };
    for (const SCase& c : cases) {
        EInputFormat format = EInputFormat::Auto;
        char separator = 0;
        ASSERT_EQ(ParseInputFormatName(c.name, &format, &separator), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(format, c.format) << c.name;
            EXPECT_EQ(separator, c.separator) << c.name;
        }
    }
    // levelmap-cli takes them (levelmap-plot's --input-format reads them the
    // same way) and reads the file as the name says.
    SCliOptions cli;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"--format", "cnvkit-csv", "x"}, &cli, &error)) << error;
    EXPECT_EQ(cli.inputs.format, EInputFormat::Cnvkit);
    EXPECT_EQ(cli.inputs.separator, ',');
    ASSERT_TRUE(ParseCliOptions({"--format", "illumina-report", "x"}, &cli, &error)) << error;
    EXPECT_EQ(cli.inputs.format, EInputFormat::IlluminaReport);
    EXPECT_EQ(cli.inputs.separator, 0);
    EXPECT_FALSE(ParseCliOptions({"--format", "qdnaseq-igv-csv", "x"}, &cli, &error));
    EXPECT_NE(error.find("illumina-report, levelmap-csv"), std::string::npos) << error;
    {
        CTempDir dir;
        WriteFile(dir.Path("S3.txt"), ReadFile(Fixture("S3.csv")));
        EXPECT_NE(RunCli({"--quiet", "--format", "gatk-csv", dir.Path("S3.txt")}), kExitDone);
        EXPECT_EQ(RunCli({"--quiet", "--format", "cnvkit-csv", dir.Path("S3.txt")}), kExitDone);
        EXPECT_FALSE(ReadFile(dir.Path("S3.step.txt")).empty());
    }
    // levelmap-cli lists them all when a name is wrong.
    const std::vector<std::string> names = InputFormatNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "illumina-report"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "levelmap-csv"), names.end());
    // A comma-separated name read as such even where the header holds a tab
    // (a quoted sample name with a tab in it).
    CTempDir dir;
    WriteFile(dir.Path("t.csv"), "pID,Name,Chr,Pos,\"A\tB\"\np1,n1,1,100,0.5\n");
    CLoadedTable t;
    t.options.format = EInputFormat::Levelmap;
    t.options.separator = ',';
    ASSERT_TRUE(t.Load(dir.Path("t.csv"))) << LoadErrorReason(t.report);
    // (The tab, which no output could hold, becomes a space.)
    EXPECT_EQ(t.m_sampleNames, std::vector<std::string>{"\"A B\""});
    EXPECT_EQ(Rows(t)[0], "p1|n1|1|100|100|0.5");
}

TEST(CsvInput, RunOnCommaSeparatedTableWritesTheSameFiles) {
    CTempDir dir;
    const std::string text = ReadFile(LEVELMAP_SOURCE_DIR "/examples/coriell.txt");
    ASSERT_FALSE(text.empty());
    std::filesystem::create_directory(dir.Path("tab"));
    std::filesystem::create_directory(dir.Path("csv"));
    WriteFile(dir.Path("tab/coriell.txt"), text);
    WriteFile(dir.Path("csv/coriell.csv"), CommaSeparated(text));
    for (const char* input : {"tab/coriell.txt", "csv/coriell.csv"})
        ASSERT_EQ(RunCli({"--seg", "--summary", "--quiet", dir.Path(input)}), kExitDone) << input;
    for (const char* ext : {".step.txt", ".intrvl.txt", ".seg", ".summary.txt"}) {
        const std::string a = ReadFile(dir.Path(std::string("tab/coriell") + ext));
        EXPECT_FALSE(a.empty()) << ext;
        EXPECT_EQ(ReadFile(dir.Path(std::string("csv/coriell") + ext)), a) << ext;
    }
}

// The rows of a Final Report for samples, each listing probes (SNP Name,
// Chr, Position) with the value value(sample, probe).
struct SReportProbe {
    std::string name;
    std::string chr;
    std::string pos;
};

TEST(FinalReport, LoadsAsItsMatrixForm) {
    CLoadedTable matrix;
    ASSERT_TRUE(matrix.Load(Fixture("FullDataTable.txt")));
    const std::vector<std::string> want = Rows(matrix);
    CTempDir dir;
    WriteFile(dir.Path("FinalReport.txt.gz"), GzipBytes(ReadFile(Fixture("FinalReport.txt"))));
    for (const std::string& path :
         {Fixture("FinalReport.txt"), Fixture("FinalReport.csv"), dir.Path("FinalReport.txt.gz")}) {
        for (const EInputFormat format : {EInputFormat::Auto, EInputFormat::IlluminaReport}) {
            CLoadedTable t;
            t.options.format = format;
            ASSERT_TRUE(t.Load(path)) << path << ": " << LoadErrorReason(t.report);
            EXPECT_EQ(t.m_format, EInputFormat::IlluminaReport);
            EXPECT_EQ(Rows(t), want) << path;
            EXPECT_EQ(t.report.separator, path.ends_with(".csv") ? ',' : '\t') << path;
            // The rows on other contigs are told once, as probes, not once
            // per sample.
            const std::vector<std::string> warnings = LoadWarningTexts(t.report);
            ASSERT_EQ(warnings.size(), 1u) << path;
            EXPECT_NE(warnings[0].find("3 rows on other contigs than the numbered chromosomes, X "
                                       "and Y were left out (\"XY\", \"MT\", \"0\"), the first "
                                       "on line 13"),
                      std::string::npos)
                << warnings[0];
        }
    }
    CLoadedTable t;
    ASSERT_TRUE(t.Load(Fixture("FinalReport.txt")));
    EXPECT_EQ(LoadedText(t, t.report), "Loaded 4 probes of 2 samples (Illumina Final Report)");
    // The chromosomes keep the names the report gives them, as the matrix's.
    EXPECT_EQ(t.m_chromosomeNames, matrix.m_chromosomeNames);
    EXPECT_EQ(t.ChromosomeName(23), "X");
    // Named as the Final Report, another file is refused.
    CLoadedTable other;
    other.options.format = EInputFormat::IlluminaReport;
    EXPECT_FALSE(other.Load(Fixture("FullDataTable.txt")));
    EXPECT_EQ(other.report.error, ELoadError::NotTheFormat);
    EXPECT_NE(LoadErrorReason(other.report).find("[Header]"), std::string::npos);
}

// A Final Report: its [Header], then [Data] with the rows of each sample
// listed in samples, in turn, over probes.
std::string
ReportText(const std::vector<std::pair<std::string, std::vector<SReportProbe>>>& samples,
           const std::string& header = "[Header]\nNum SNPs\t3\n[Data]\n") {
    std::string text = header + "SNP Name\tSample ID\tChr\tPosition\tLog R Ratio\n";
    int v = 0;
    for (const auto& [sample, probes] : samples)
        for (const SReportProbe& p : probes)
            text += p.name + "\t" + sample + "\t" + p.chr + "\t" + p.pos + "\t0." +
                    std::to_string(++v) + "\n";
    return text;
}

TEST(FinalReport, RunWritesTheSameFilesAsTheLevelmapTable) {
    // The Coriell table as a Final Report: each sample's probes in turn.
    const std::string text = ReadFile(LEVELMAP_SOURCE_DIR "/examples/coriell.txt");
    std::vector<std::vector<std::string>> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::vector<std::string> fields;
        const std::string line = text.substr(start, end - start);
        for (size_t p = 0;;) {
            const size_t tab = line.find('\t', p);
            fields.push_back(line.substr(p, tab == std::string::npos ? tab : tab - p));
            if (tab == std::string::npos)
                break;
            p = tab + 1;
        }
        lines.push_back(fields);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    ASSERT_GT(lines.size(), 1000u);
    // The Levelmap table with the SNP Name as name too, as the report gives it.
    std::string table = "pID\tName\tChr\tPos\t" + lines[0][4] + "\t" + lines[0][5] + "\n";
    std::string report = "[Header]\r\nGSGT Version,2.0.4\r\nNum Samples,2\r\n[Data]\r\n"
                         "SNP Name,Sample ID,Chr,Position,B Allele Freq,Log R Ratio\r\n";
    for (size_t i = 1; i < lines.size(); ++i)
        table += lines[i][0] + "\t" + lines[i][0] + "\t" + lines[i][2] + "\t" + lines[i][3] + "\t" +
                 lines[i][4] + "\t" + lines[i][5] + "\n";
    // Illumina names chromosome 23 X.
    for (int s = 4; s <= 5; ++s)
        for (size_t i = 1; i < lines.size(); ++i)
            report += lines[i][0] + "," + lines[0][s] + "," +
                      (lines[i][2] == "23" ? "X" : lines[i][2]) + "," + lines[i][3] + ",0.5," +
                      lines[i][s] + "\r\n";
    CTempDir dir;
    std::filesystem::create_directory(dir.Path("tab"));
    std::filesystem::create_directory(dir.Path("report"));
    WriteFile(dir.Path("tab/coriell.txt"), table);
    WriteFile(dir.Path("report/coriell.csv"), report);
    // Both smoothed alike (the report's default, not the Levelmap table's).
    for (const char* input : {"tab/coriell.txt", "report/coriell.csv"})
        ASSERT_EQ(
            RunCli({"--seg", "--summary", "--quiet", "--outliers", "smooth", dir.Path(input)}),
            kExitDone)
            << input;
    for (const char* ext : {".step.txt", ".intrvl.txt", ".seg", ".summary.txt"}) {
        const std::string a = ReadFile(dir.Path(std::string("tab/coriell") + ext));
        EXPECT_FALSE(a.empty()) << ext;
        EXPECT_EQ(ReadFile(dir.Path(std::string("report/coriell") + ext)), a) << ext;
    }
}

TEST(FinalReport, SectionsAndRowsThatDoNotFitAreRefused) {
    const std::vector<SReportProbe> probes = {
        {"rs1", "1", "100"}, {"rs2", "1", "200"}, {"rs3", "MT", "5"}, {"rs4", "2", "300"}};
    const std::vector<SReportProbe> missing = {probes[0], probes[2], probes[3]};
    const std::vector<SReportProbe> lastMissing = {probes[0], probes[1], probes[2]};
    std::vector<SReportProbe> extra = probes;
    extra.push_back({"rs5", "2", "400"});
    struct SCase {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a sample missing a probe", ReportText({{"S1", probes}, {"S2", missing}}),
         "line 10: sample \"S2\" has probe \"rs3\" where the first sample, \"S1\", has \"rs2\" "
         "(line 6); every sample must list the same probes in the same order"},
        {"a sample missing the last probe",
         ReportText({{"S1", probes}, {"S2", probes}, {"S3", lastMissing}}),
         "sample \"S3\" ends on line 15 after 3 of the 4 probes of the first sample, \"S1\": it "
         "lacks \"rs4\""},
        {"the last sample missing a probe", ReportText({{"S1", probes}, {"S2", lastMissing}}),
         "sample \"S2\" ends on line 11 after 3 of the 4 probes"},
        {"a sample with a probe more", ReportText({{"S1", probes}, {"S2", extra}}),
         "line 13: sample \"S2\" has more rows than the 4 probes of the first sample, \"S1\" "
         "(\"rs5\")"},
        {"the rows of samples interleaved",
         ReportText({{"S1", {probes[0]}}, {"S2", {probes[0]}}, {"S1", {probes[1]}}}),
         "line 7: sample \"S1\" comes back after the rows of sample \"S2\"; a Final Report must "
         "list each sample's rows together"},
        {"no [Data] section", "[Header]\nGSGT Version\t2.0.4\nNum SNPs\t3\n",
         "the Final Report has no [Data] section after its [Header] section on line 1"},
        {"[Data] without a header line", "[Header]\nNum SNPs\t3\n[Data]\n\n",
         "the Final Report's [Data] section on line 3 has no header line"},
        {"data without [Data]",
         "[Header]\nNum SNPs\t3\nSNP Name\tSample ID\tChr\tPosition\tLog R Ratio\nrs1\n",
         "line 4 of the Final Report's [Header] section is no key and value (\"rs1\"); its data "
         "must follow a line \"[Data]\""},
        {"columns missing",
         "[Header]\n[Data]\nSNP Name\tSample ID\tGC Score\tLog R Ratio\nrs1\tS1\t0.5\t0.1\n",
         "the header of the Final Report's [Data] section (line 3) lacks the columns \"Chr\" and "
         "\"Position\"; export the report again with the columns SNP Name, Sample ID, Chr, "
         "Position and Log R Ratio"},
        {"no rows", "[Header]\n[Data]\nSNP Name\tSample ID\tChr\tPosition\tLog R Ratio\n\n",
         "the Final Report's [Data] section has no rows after its header on line 3"},
        {"a row without a sample", ReportText({{"S1", probes}}) + "rs1\t\t1\t100\t0.5\n",
         "line 9 has no Sample ID"},
    };
    CTempDir dir;
    for (const SCase& c : cases) {
        const std::string path = dir.Path("report.txt");
        WriteFile(path, c.text);
        CLoadedTable t;
        EXPECT_FALSE(t.Load(path)) << c.name;
        EXPECT_EQ(t.report.error, ELoadError::ReportLayout) << c.name;
        EXPECT_NE(LoadErrorReason(t.report).find(c.reason), std::string::npos)
            << c.name << ": " << LoadErrorReason(t.report);
        EXPECT_EQ(t.m_nProbes, 0) << c.name;
        EXPECT_TRUE(t.m_probes.empty()) << c.name;
        EXPECT_EQ(t.m_nSamples, 0) << c.name;
    }
    // What does fit: a report starting at [Data], with blank lines after
    // the data told of, a row's odd value noted with its sample.
    WriteFile(dir.Path("data.txt"),
              "[Data]\nSNP Name\tSample ID\tChr\tPosition\tLog R Ratio\nrs1\tA\t1\t100\t0.5\n"
              "rs2\tA\t1\t90\tx1\nrs1\tB\t1\t100\t-0.5\nrs2\tB\t1\t90\tNaN\n\nmore\n");
    CLoadedTable t;
    ASSERT_TRUE(t.Load(dir.Path("data.txt"))) << LoadErrorReason(t.report);
    EXPECT_EQ(Rows(t),
              (std::vector<std::string>{"rs1|rs1|1|100|100|0.5,-0.5", "rs2|rs2|1|90|90|0,NA",
                                        "sample A", "sample B", "ends 0"}));
    const std::vector<std::string> warnings = LoadWarningTexts(t.report);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("\"x1\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("line 4"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("1 position goes down"), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("Line 7 is empty"), std::string::npos) << warnings[2];
}

TEST(InputRefusals, SayWhatToSaveInstead) {
    CTempDir dir;
    struct SCase {
        const char* name;
        std::string bytes;
        ELoadError error;
        const char* reason;
    } cases[] = {
        {"semicolons", "pID;Name;Chr;Pos;S1\np1;n1;1;100;0,5\n", ELoadError::ShortHeader,
         "the header has fewer than 5 fields (its fields are separated by semicolons); save it "
         "tab- or comma-separated"},
        {"one column", "values\n0.5\n", ELoadError::ShortHeader,
         "the header has fewer than 5 fields; save a table with the columns pID, Name, Chr, Pos "
         "and one per sample (tab- or comma-separated), or an Illumina Final Report"},
        {"comma-separated, too few columns", "pID,Name,Chr,Pos\np1,n1,1,100\n",
         ELoadError::ShortHeader, "save a table with the columns pID, Name, Chr, Pos"},
        {"xlsx", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml",
         ELoadError::Workbook,
         "the file is a spreadsheet workbook or zip archive, not text; save the sheet as tab- "
         "or comma-separated text"},
        {"xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10), ELoadError::Workbook,
         "spreadsheet workbook"},
    };
    for (const SCase& c : cases) {
        WriteFile(dir.Path("input"), c.bytes);
        CLoadedTable t;
        EXPECT_FALSE(t.Load(dir.Path("input"))) << c.name;
        EXPECT_EQ(t.report.error, c.error) << c.name;
        EXPECT_NE(LoadErrorReason(t.report).find(c.reason), std::string::npos)
            << c.name << ": " << LoadErrorReason(t.report);
    }
}

} // namespace
