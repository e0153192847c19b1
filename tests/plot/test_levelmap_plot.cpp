// levelmap-plot through its binary: exit codes, messages and the files it
// writes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "PlotFixture.h"
#include "TestUtil.h"

namespace {

struct SToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs levelmap-plot with args (already quoted for the shell), after the
// environment settings env (such as "env -u DISPLAY").
SToolResult RunPlot(const CTempDir& dir, const std::string& args, const std::string& env = "") {
    const std::string out = dir.Path("tool.out");
    const std::string err = dir.Path("tool.err");
    const std::string command =
        env + " '" LEVELMAP_PLOT_PATH "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    SToolResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir, const std::string& suffix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Q(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

TEST(LevelmapPlot, UsageErrorsAndFailuresExitAsLevelmapCliDoes) {
    CTempDir dir;
    WritePlotFixture(dir, "fixture");
    WriteFile(dir.Path("nostep.txt"), ReadFile(dir.Path("fixture.txt")));
    WritePlotFixture(dir, "other");
    // A step file of another table: its third probe's position differs.
    std::string other = ReadFile(dir.Path("other.step.txt"));
    other.replace(other.find("\t3000\t"), 6, "\t3001\t");
    WriteFile(dir.Path("other.step.txt"), other);
    // A step file whose level is a word, not a number.
    std::string word = ReadFile(dir.Path("fixture.step.txt"));
    word.replace(word.find("1.000000"), 8, "gain");
    WriteFile(dir.Path("word.step.txt"), word);
    const std::string in = Q(dir.Path("fixture.txt"));
    struct SCase {
        std::string args;
        int status;
        std::string out; // expected in stdout
        std::string err; // expected in stderr
    };
    const SCase cases[] = {
        {"", 2, "", "levelmap-plot: no input file given"},
        {"--view pie " + in, 2, "", "--view: 'pie' is none of"},
        {"--format gif " + in, 2, "", "--format: 'gif'"},
        {"--width 5 " + in, 2, "", "--width: '5' is not a whole number"},
        {"--height ", 2, "", "--height needs a value"},
        {"--view heatmap --sample A " + in, 2, "", "--sample applies to"},
        {"--chromosome 2 " + in, 2, "", "--chromosome applies to"},
        {"--bogus " + in, 2, "", "unknown option '--bogus'"},
        {"--input-format cnr " + in, 2, "", "--input-format: 'cnr' is none of auto, levelmap"},
        {"--name a/b " + in, 2, "", "--name: 'a/b' is not a file name"},
        {"--help", 0, "Usage: levelmap-plot", ""},
        {"--version", 0, "levelmap-plot " LEVELMAP_VERSION "\n", ""},
        {Q(dir.Path("none.txt")), 1, "",
         "Error: Data not loaded\n" + dir.Path("none.txt") + ": the file cannot be opened"},
        {Q(dir.Path("nostep.txt")), 1, "",
         "Error: " + dir.Path("nostep.step.txt") + ": the file cannot be opened"},
        {"--step " + Q(dir.Path("other.step.txt")) + " " + in, 1, "",
         "Error: " + dir.Path("other.step.txt") + ", line 4: Pos 3001 differs"},
        {"--step " + Q(dir.Path("word.step.txt")) + " " + in, 1, "",
         "Error: " + dir.Path("word.step.txt") +
             ", line 22: column \"A\" holds \"gain\", not a number"},
        {"--view chromosome --chromosome chrQ " + in, 2, "",
         "--chromosome: 'chrQ' is not a chromosome number"},
        {"--sample C " + in, 1, "", "Error: no sample named \"C\""},
        {"--view chromosome --chromosome 7 " + in, 1, "", "Error: no chromosome 7"},
        {"--output-dir " + Q(dir.Path("fixture.txt") + "/sub") + " " + in, 1, "",
         "Error: --output-dir " + dir.Path("fixture.txt") + "/sub: the folder cannot be made"},
        {"--region chr2:6M-5M " + in, 2, "", "--region: 'chr2:6M-5M' is not a region"},
        {"--region chr2 --view heatmap " + in, 2, "", "--region applies to the genome and"},
        {"--region chr2 --chromosome 2 " + in, 2, "", "--region and --chromosome: give one"},
        {"--units cM " + in, 2, "", "--units: 'cM' is none of auto, bp, kb, Mb"},
        // levelmap-cli's reading options, refused as it refuses them.
        {"--min-depth -1 " + in, 2, "", "--min-depth: '-1' is not a number of at least 0"},
        {"--outliers often " + in, 2, "", "--outliers: 'often' is none of smooth, keep, auto"},
        {"--outlier-neighbours 0 " + in, 2, "", "--outlier-neighbours: '0' is not a whole"},
        {"--outlier-limit 4 --outlier-pull 5 " + in, 2, "", "--outlier-pull: 5 is outside"},
        {"--region chr9:1M-2M " + in, 1, "", "Error: No chromosome chr9 in this table"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.args);
        const SToolResult r = RunPlot(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err.find("Wrote"), std::string::npos) << r.err;
        }
    }
    // No picture came of any of them.
    EXPECT_TRUE(FilesIn(dir.Root(), ".png").empty());
}

TEST(LevelmapPlot, WritesOnePictureEachWithPredictableNamesWithoutADisplay) {
    CTempDir dir;
    WritePlotFixture(dir, "fixture");
    const std::string in = Q(dir.Path("fixture.txt"));
    // No display and no platform chosen: the program picks the offscreen one.
    SToolResult r = RunPlot(dir, in, "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(dir.Root(), ".png"),
              (std::vector<std::string>{"fixture.A.genome.png", "fixture.B.genome.png"}));
    EXPECT_NE(r.err.find("Wrote " + dir.Path("fixture.A.genome.png")), std::string::npos) << r.err;
    const QImage genome(QString::fromStdString(dir.Path("fixture.A.genome.png")));
    EXPECT_EQ(genome.size(), QSize(1600, 500));

    const std::string out = dir.Path("pictures");
    std::filesystem::create_directory(out);
    // A chromosome as X, chrX or CHR2: the same pictures.
    r = RunPlot(dir,
                "--quiet --view chromosome --chromosome X --sample B --format svg --output-dir " +
                    Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FilesIn(out, ""), std::vector<std::string>{"fixture.B.chrX.svg"});
    std::filesystem::remove(out + "/fixture.B.chrX.svg");
    for (const char* chromosome : {"chrX", "CHR2"}) {
        r = RunPlot(dir, std::string("-q --view chromosome --chromosome ") + chromosome +
                             " --sample B --format svg --output-dir " + Q(out) + " " + in);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(FilesIn(out, ""),
              (std::vector<std::string>{"fixture.B.chr2.svg", "fixture.B.chrX.svg"}));
    for (const std::string& name : FilesIn(out, ""))
        std::filesystem::remove(out + "/" + name);

    r = RunPlot(dir, "-q --view chromosome --sample A --output-dir " + Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(out, ".png"),
              (std::vector<std::string>{"fixture.A.chr1.png", "fixture.A.chr2.png",
                                        "fixture.A.chrX.png"}));

    r = RunPlot(dir, "-q --view penetrance --format pdf --output-dir " + Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out + "/fixture.penetrance.pdf").rfind("%PDF-", 0), 0u);

    r = RunPlot(dir,
                "-q --view heatmap --width 800 --height 300 --output-dir " + Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(QImage(QString::fromStdString(out + "/fixture.heatmap.png")).size(), QSize(800, 300));
}

// File names keep the letters of any alphabet whole; other characters become
// '_' one each; a sample whose name comes out like an earlier one's gets its
// column number; a name too long for a file name is cut and ends in '~' and a
// hash of the full name, so two long names with the same start stay apart.
TEST(LevelmapPlot, FileNamesKeepLettersAndStayApartAndShort) {
    CTempDir dir;
    const std::string longName(300, 'L');
    const std::string names[] = {"Größe",       "Grö?e",   "Grö/e",  "Grö_e",       "Grö_e_3",
                                 "日本語 µm°C", "bad\xff", longName, longName + "x"};
    std::string input = "ID\tName\tChr\tPos";
    std::string step = "pID\tName\tChr\tPos";
    std::string values, levels;
    for (const std::string& name : names) {
        input += "\t" + name;
        step += "\t" + name;
        values += "\t0.1";
        levels += "\t0.000000";
    }
    input += "\np1\tn\t1\t10" + values + "\np2\tn\t1\t20" + values + "\n";
    step += "\np1\tn\t1\t10" + levels + "\np2\tn\t1\t20" + levels + "\n";
    WriteFile(dir.Path("t.txt"), input);
    WriteFile(dir.Path("t.step.txt"), step);
    const SToolResult r = RunPlot(dir, "-q " + Q(dir.Path("t.txt")));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> files = FilesIn(dir.Root(), ".genome.png");
    ASSERT_EQ(files.size(), std::size(names));
    for (const char* expected : {"t.Größe.genome.png", "t.Grö_e.genome.png", "t.Grö_e_3.genome.png",
                                 "t.Grö_e_4.genome.png", "t.Grö_e_3_5.genome.png",
                                 "t.日本語_µm_C.genome.png", "t.bad_.genome.png"})
        EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
    std::vector<std::string> cut;
    for (const std::string& file : files) {
        EXPECT_LE(file.size(), 255u) << file;
        if (file.rfind("t.LLL", 0) == 0)
            cut.push_back(file);
    }
    ASSERT_EQ(cut.size(), 2u);
    for (const std::string& file : cut) {
        const size_t tilde = file.find('~');
        ASSERT_NE(tilde, std::string::npos) << file;
        EXPECT_EQ(file.substr(tilde + 9), ".genome.png") << file;
    }
    EXPECT_NE(cut[0], cut[1]);
}

TEST(LevelmapPlot, SampleNamesCannotLeaveTheFolder) {
    CTempDir dir;
    const std::string names[] = {"../up", ".hidden", "a/b", "a_b", "x.y"};
    std::string input = "ID\tName\tChr\tPos";
    std::string step = "pID\tName\tChr\tPos";
    for (const std::string& name : names) {
        input += "\t" + name;
        step += "\t" + name;
    }
    input += "\np1\tn\t1\t10\t0.1\t0.2\t0.3\t0.4\t0.5\np2\tn\t1\t20\t0.1\t0.2\t0.3\t0.4\t0.5\n";
    step += "\np1\tn\t1\t10\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\n"
            "p2\tn\t1\t20\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\n";
    const std::string sub = dir.Path("sub");
    std::filesystem::create_directory(sub);
    WriteFile(sub + "/t.txt", input);
    WriteFile(sub + "/t.step.txt", step);
    const SToolResult r = RunPlot(dir, "-q " + Q(sub + "/t.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        FilesIn(sub, ".png"),
        (std::vector<std::string>{"t._._up.genome.png", "t._hidden.genome.png", "t.a_b.genome.png",
                                  "t.a_b_4.genome.png", "t.x.y.genome.png"}));
    EXPECT_TRUE(FilesIn(dir.Root(), ".png").empty());
}

// levelmap-plot reads what levelmap-cli reads: several files of another
// format, one of them gzip-compressed, joined into one table and named with
// --name; the step file is the one levelmap-cli would write for them.
TEST(LevelmapPlot, ReadsTheInputsLevelmapCliReads) {
    CTempDir dir;
    const std::string header = "chromosome\tstart\tend\tgene\tlog2\n";
    WriteFile(dir.Path("a.cnr"), header + "chr1\t0\t1000\tA\t0.1\nchr1\t1000\t2000\tB\t0.2\n");
    WriteFile(dir.Path("b.cnr.gz"),
              GzipBytes(header + "chr1\t0\t1000\tA\t1.1\nchr2\t0\t500\tC\t1.3\n"));
    WriteFile(dir.Path("cohort.step.txt"), "pID\tName\tChr\tPos\ta\tb\n"
                                           "chr1:1-1000\tA\t1\t1\t0.000000\t0.500000\n"
                                           "chr1:1001-2000\tB\t1\t1001\t0.000000\t0.000000\n"
                                           "chr2:1-500\tC\t2\t1\t0.000000\t0.500000\n");
    const std::string files = Q(dir.Path("a.cnr")) + " " + Q(dir.Path("b.cnr.gz"));
    SToolResult r = RunPlot(dir, "-q --view heatmap --name cohort " + files);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(dir.Root(), ".png"), std::vector<std::string>{"cohort.heatmap.png"});
    // levelmap-cli's options of the same run are taken as it takes them.
    r = RunPlot(dir, "-q --view heatmap --name cohort --min-depth 0.5 --outliers smooth "
                     "--outlier-neighbours 5 --outlier-limit 3 --outlier-pull 1 " +
                         files);
    EXPECT_EQ(r.status, 0) << r.err;
    // Without --name the step file is the first file's: there is none.
    r = RunPlot(dir, "-q --view heatmap " + files);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.Path("a.step.txt") + ": the file cannot be opened"), std::string::npos)
        << r.err;
    // A format named that the files are not in.
    r = RunPlot(dir, "-q --input-format gatk --name cohort " + files);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the file is not read as GATK copy ratios"), std::string::npos) << r.err;
}

// --region draws each sample's stretch of one chromosome, named after it in
// base pairs; the table's positions are read in the unit given or guessed
// (the fixture's numbers, up to 20,000 over three chromosomes, are kb).
TEST(LevelmapPlot, RegionDrawsTheStretchOfEachSample) {
    CTempDir dir;
    WritePlotFixture(dir, "fixture");
    const std::string in = Q(dir.Path("fixture.txt"));
    SToolResult r = RunPlot(dir, "--region chr2:5M-10M " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(dir.Root(), ".png"),
              (std::vector<std::string>{"fixture.A.chr2.5000000-10000000.png",
                                        "fixture.B.chr2.5000000-10000000.png"}));
    QImage image(QString::fromStdString(dir.Path("fixture.A.chr2.5000000-10000000.png")));
    EXPECT_EQ(image.size(), QSize(1200, 500));
    // The same stretch in bp, told so: the same picture.
    std::filesystem::create_directory(dir.Path("bp"));
    r = RunPlot(dir, "--units bp --sample A --region 2:5,000-10,000 --output-dir " +
                         Q(dir.Path("bp")) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    QImage bp(QString::fromStdString(dir.Path("bp/fixture.A.chr2.5000-10000.png")));
    ASSERT_FALSE(bp.isNull());
    // Only the axis title's unit and tick labels may differ: the data area
    // (the middle of the picture) is the same.
    const QRect middle(200, 100, 800, 250);
    EXPECT_EQ(image.copy(middle), bp.copy(middle));
}

// --region and --chromosome go by the table's own chromosome names (a dog's
// chr23 is its 23rd chromosome, X its chrX), and the pictures are named after
// them; a missing --output-dir is made, with the folders above it.
TEST(LevelmapPlot, ChromosomesByTheTablesNamesIntoAFreshFolder) {
    CTempDir dir;
    WriteDogFixture(dir, "dog");
    const std::string in = Q(dir.Path("dog.cnr"));
    const std::string out = dir.Path("new/pictures");
    SToolResult r =
        RunPlot(dir, "-q --units bp --region X:2k-5k --output-dir " + Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunPlot(dir, "-q --region 23 --output-dir " + Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunPlot(dir, "-q --view chromosome --chromosome chr23 --output-dir " + Q(out) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(out, ".png"),
              (std::vector<std::string>{"dog.dog.chr23.png", "dog.dog.chrX.2000-5000.png"}));
    r = RunPlot(dir, "-q --view chromosome --output-dir " + Q(dir.Path("all")) + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        FilesIn(dir.Path("all"), ".png"),
        (std::vector<std::string>{"dog.dog.chr1.png", "dog.dog.chr23.png", "dog.dog.chrX.png"}));
    // The chromosome numbered 24 inside is X, not "chr24".
    r = RunPlot(dir, "--region chr24:1-2000 " + in);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: No chromosome chr24 in this table"), std::string::npos) << r.err;
    r = RunPlot(dir, "--view chromosome --chromosome 24 " + in);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: no chromosome 24 in "), std::string::npos) << r.err;
    EXPECT_TRUE(FilesIn(dir.Root(), ".png").empty());
}
