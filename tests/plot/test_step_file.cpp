// Reading a step file back as the levels of its input table, the checks that
// it belongs to that table, and the read in chunks on several threads, which
// must give what the line reader gives.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "analysis/StepFile.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "tests/support/LoadedTable.h"

namespace {

// The input table: three probes on two chromosomes, two samples, and sample B of p1 missing (NA).
const char* kInput = "ID\tName\tChr\tPos\tA\tB\n"
                     "p1\tn1\t1\t100\t0.1\tNA\n"
                     "p2\tn2\t1\t200\t0.9\t-0.3\n"
                     "p3\tn3\t2\t50\t-0.7\t0.0\n";

// A step file that matches kInput, levels in six decimals. Its first header field reads pID where
// the input's reads ID, and the "plain" case still loads, so that header name is not compared with
// the input's.
const char* kStep = "pID\tName\tChr\tPos\tA\tB\n"
                    "p1\tn1\t1\t100\t0.000000\t0.000000\n"
                    "p2\tn2\t1\t200\t0.800000\t0.000000\n"
                    "p3\tn3\t2\t50\t-0.700000\t0.000000\n";

// One load case. When ok is false, message must appear somewhere in the error text.
struct SStepCase {
    const char* name;
    // No file is written for an empty text (see the write below), so the load meets a path that
    // does not exist.
    std::string stepText; // empty: no file at all
    bool ok;
    const char* message; // part of the error
};

// Replaces only the first occurrence. A missing `from` fails the test and leaves the text as it
// was, so a mistyped case cannot quietly test the unchanged file.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(StepFile, LoadsMatchingFilesAndNamesEveryMismatch) {
    // Adds #Amp and #Del columns. Each line-end pattern first occurs on exactly one probe line:
    // p1, then p2, then p3. That gives gain counts 0,1,0 and loss counts 0,0,1, as the checks
    // further down expect.
    const std::string withCounts =
        Replace(Replace(Replace(Replace(kStep, "\tB\n", "\tB\t#Amp\t#Del\n"),
                                "0.000000\t0.000000\n", "0.000000\t0.000000\t0\t0\n"),
                        "0.800000\t0.000000\n", "0.800000\t0.000000\t1\t0\n"),
                "-0.700000\t0.000000\n", "-0.700000\t0.000000\t0\t1\n");
    const SStepCase cases[] = {
        {"plain", kStep, true, ""},
        {"with #Amp and #Del", withCounts, true, ""},
        {"no file", "", false, "step.txt: the file cannot be opened"},
        {"empty file", "\n", false, "fewer than 5 fields"},
        {"one sample fewer",
         Replace(
             Replace(Replace(Replace(kStep, "\tB\n", "\n"), "0.000000\t0.000000\n", "0.000000\n"),
                     "0.800000\t0.000000\n", "0.800000\n"),
             "-0.700000\t0.000000\n", "-0.700000\n"),
         false, "has 1 sample columns, the input table 2"},
        {"sample renamed", Replace(kStep, "\tA\t", "\tA2\t"), false,
         "sample column 1 is \"A2\", the input table's is \"A\""},
        {"probe missing", Replace(kStep, "p3\tn3\t2\t50\t-0.700000\t0.000000\n", ""), false,
         "has 2 probes, the input table 3"},
        {"ID differs", Replace(kStep, "p2\tn2", "q2\tn2"), false,
         "line 3: pID \"q2\" differs from the input table's \"p2\""},
        {"name differs", Replace(kStep, "p2\tn2", "p2\tm2"), false, "line 3: Name \"m2\""},
        {"chromosome differs", Replace(kStep, "p3\tn3\t2", "p3\tn3\t3"), false,
         "line 4: Chr 3 differs from the input table's 2"},
        {"position differs", Replace(kStep, "\t200\t", "\t201\t"), false,
         "line 3: Pos 201 differs from the input table's 200"},
        {"a level missing", Replace(kStep, "0.800000", "NA"), false,
         "line 3: column \"A\" holds no number"},
        {"a level that is not a number", Replace(kStep, "-0.700000", "gain"), false,
         "line 4: column \"A\" holds \"gain\", not a number"},
        {"a level with text after it", Replace(kStep, "0.800000\t0.000000", "0.800000\t0.1x"),
         false, "line 3: column \"B\" holds \"0.1x\", not a number"},
        {"a count that is not a number",
         Replace(Replace(Replace(Replace(kStep, "\tB\n", "\tB\t#Amp\t#Del\n"),
                                 "0.000000\t0.000000\n", "0.000000\t0.000000\t0\t0\n"),
                         "0.800000\t0.000000\n", "0.800000\t0.000000\t1\t0\n"),
                 "-0.700000\t0.000000\n", "-0.700000\t0.000000\tone\t1\n"),
         false, "line 4: column \"#Amp\" holds \"one\", not a number"},
        {"a short line", Replace(kStep, "-0.700000\t0.000000\n", "-0.700000\n"), false,
         "1 probe lines have fewer fields than the header"},
    };
    // The input is loaded once and shared by every case. A loaded result must point at this very
    // table, not at a copy.
    CTempDir dir;
    WriteFile(dir.Path("in.txt"), kInput);
    auto input = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(input->Load(dir.Path("in.txt")));
    for (const SStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, named after the case, so no case reads another's file.
        const std::string path = dir.Path(std::string(c.name) + ".step.txt");
        if (!c.stepText.empty())
            WriteFile(path, c.stepText);
        std::unique_ptr<CLevelTable> levels;
        std::string error;
        EXPECT_EQ(LoadStepFile(path, input, &levels, &error), c.ok) << error;
        if (c.ok) {
            ASSERT_TRUE(levels);
            EXPECT_EQ(&levels->Probes(), input.get());
            // Level takes (probe, sample): p2 in A is 0.8, and p3 in A is -0.7.
            EXPECT_FLOAT_EQ(levels->Level(1, 0), 0.8f);
            EXPECT_FLOAT_EQ(levels->Level(2, 0), -0.7f);
            // p1's B is NA in the input but 0 in the step file; the level comes from the step
            // file.
            EXPECT_EQ(levels->Level(0, 1), 0.0f);
            // Counts are present only when the file has the two count columns.
            EXPECT_EQ(levels->HasCounts(), c.stepText == withCounts);
            if (levels->HasCounts()) {
                EXPECT_EQ(levels->m_gainCounts, (std::vector<int>{0, 1, 0}));
                EXPECT_EQ(levels->m_lossCounts, (std::vector<int>{0, 0, 1}));
            }
        } else {
            EXPECT_FALSE(levels);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // rfind at position 0 returns 0 only when the error text begins with the path.
            EXPECT_EQ(error.rfind(path, 0), 0u) << "the message names the file: " << error;
        }
    }
}

TEST(StepFile, AStepFileThatLevelmapWroteMatchesItsInput) {
    // The step file the run writes for a table is accepted as its levels,
    // with and without the count columns.
    CTempDir dir;
    WriteFile(dir.Path("in.txt"), kInput);
    auto input = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(input->Load(dir.Path("in.txt")));
    for (const bool penetrance : {false, true}) {
        SCOPED_TRACE(penetrance);
        const std::string path = dir.Path(penetrance ? "p.step.txt" : "n.step.txt");
        // Written once without the count columns and once with them.
        ASSERT_TRUE(input->WriteStepFile(path, penetrance));
        std::unique_ptr<CLevelTable> levels;
        std::string error;
        EXPECT_TRUE(LoadStepFile(path, input, &levels, &error)) << error;
        ASSERT_TRUE(levels);
        EXPECT_EQ(levels->HasCounts(), penetrance);
        // Written again from the levels, it is the same file.
        ASSERT_TRUE(levels->WriteStepFile(dir.Path("again.txt"), penetrance));
        EXPECT_EQ(ReadFile(dir.Path("again.txt")), ReadFile(path));
    }
}

namespace {

// What a read gave: whether it succeeded, its message, every level and
// count, and whether it went in chunks.
struct SRead {
    bool ok = false;
    std::string error;
    std::vector<float> levels;
    std::vector<int> counts;
    bool chunked = false;
};

// jobs and chunkBytes reach the reader through SStepFileReading, and how.chunked tells whether it
// read in chunks. Levels are flattened sample by sample and the counts are gain then loss, so one
// vector comparison covers every value. A failed load leaves both vectors empty.
SRead ReadStep(const std::string& path, const std::shared_ptr<const CProbeTable>& input, int jobs,
               size_t chunkBytes) {
    SRead r;
    std::unique_ptr<CLevelTable> levels;
    SStepFileReading how;
    how.jobs = jobs;
    how.chunkBytes = chunkBytes;
    r.ok = LoadStepFile(path, input, &levels, &r.error, &how);
    r.chunked = how.chunked;
    if (levels) {
        for (int s = 0; s < levels->m_nSamples; ++s)
            r.levels.insert(r.levels.end(), levels->SampleLevels(s),
                            levels->SampleLevels(s) + levels->m_nProbes);
        r.counts = levels->m_gainCounts;
        r.counts.insert(r.counts.end(), levels->m_lossCounts.begin(), levels->m_lossCounts.end());
    }
    return r;
}

} // namespace

TEST(StepFile, ReadInChunksAsTheLineReaderReadsIt) {
    // An input of 300 probes with IDs of varied lengths, one of them longer
    // than the chunks, and its step file; then the step file changed in the
    // ways a chunk boundary could get wrong. Every case is read line by line
    // and in chunks of several sizes by 2 and 3 threads: the same outcome,
    // message and levels.
    CTempDir dir;
    std::string input = "ID\tName\tChr\tPos\tA\tB\n";
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        // i % 7 pads most IDs with up to six x's. p150 gets 200, more than the 7- and 64-byte
        // chunks. Chromosome is 1 + i / 100, so the table has chromosomes 1 to 3, and positions
        // are 10 * i.
        const std::string id = "p" + std::to_string(i) + std::string(i == 150 ? 200 : i % 7, 'x');
        input += id + "\tn\t" + std::to_string(1 + i / 100) + "\t" + std::to_string(10 * i) +
                 "\t0.5\tNA\n";
        // a steps through -0.5, -0.25, 0, 0.25 and 0.5 in blocks of 20 probes, and b through
        // -0.125, 0 and 0.125 in blocks of 30. For example, i = 85 gives a = 0.5 and b = 0.125, so
        // the counts are 2 and 0.
        const float a = static_cast<float>((i / 20) % 5 - 2) * 0.25f;
        const float b = static_cast<float>((i / 30) % 3 - 1) * 0.125f;
        char values[64];
        // %f writes six decimals, the same as the writer does. The last two fields count the
        // positive levels and the negative levels.
        std::snprintf(values, sizeof values, "\t%f\t%f\t%d\t%d\n", static_cast<double>(a),
                      static_cast<double>(b), (a > 0) + (b > 0), (a < 0) + (b < 0));
        lines +=
            id + "\tn\t" + std::to_string(1 + i / 100) + "\t" + std::to_string(10 * i) + values;
    }
    WriteFile(dir.Path("in.txt"), input);
    auto table = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(table->Load(dir.Path("in.txt")));
    const std::string header = "pID\tName\tChr\tPos\tA\tB\t#Amp\t#Del\n";
    const std::string step = header + lines;
    // The line feed before p280's line; 280 % 7 is 0, so that ID has no padding. Inserting text at
    // late + 1 places it after the 280th probe line.
    const size_t late = step.find("\np2"
                                  "80");
    ASSERT_NE(late, std::string::npos);
    const struct {
        const char* name;
        std::string text;
        bool ok;
        // Both flags must agree with the line reader's outcome. CR LF ends and a quoted ID make
        // even a multi-threaded read fall back to the line reader.
        bool chunked; // read in chunks (else the line reader reads it all)
    } cases[] = {
        {"as written", step, true, true},
        {"no line feed at the end", step.substr(0, step.size() - 1), true, true},
        {"the data ends at an empty line",
         step.substr(0, late + 1) + "\nnot\tread\n" + step.substr(late + 1), false, true},
        {"a line that begins with a tab ends the data",
         step.substr(0, late + 1) + "\tx\n" + step.substr(late + 1), false, true},
        {"a line too many", step + "extra\tn\t9\t1\t0\t0\t0\t0\n", false, true},
        {"two differing lines, the earlier is named",
         [&] {
             std::string t = step;
             // Renames the last probe, p299 (chromosome 3, position 2990), in its own line.
             t.replace(t.find("\tn\t3\t2990\t"), 4, "\tm\t3");
             t.replace(t.find("\tn\t1\t50\t"), 4, "\tq\t1");
             return t;
         }(),
         false, true},
        {"a short line late",
         [&] {
             // The line of p290 without its last field.
             std::string t = step;
             // Erasing from the last tab to the line end drops p290's #Del field.
             const size_t start = t.find("\np290") + 1;
             const size_t end = t.find('\n', start);
             const size_t tab = t.rfind('\t', end);
             t.erase(tab, end - tab);
             return t;
         }(),
         false, true},
        {"CR LF line ends",
         [&] {
             std::string t;
             for (const char c : step)
                 t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return t;
         }(),
         true, false},
        {"a level that is not a number late",
         [&] {
             // Sample A's level of p290 (its fifth field).
             std::string t = step;
             size_t at = t.find("\np290") + 1;
             for (int f = 0; f < 4; ++f)
                 at = t.find('\t', at) + 1;
             t.replace(at, t.find('\t', at) - at, "gain");
             return t;
         }(),
         false, true},
        {"a quoted ID",
         [&] {
             std::string t = step;
             // Replaces the 4 bytes "p280" with a quoted field that holds a tab.
             t.replace(late + 1, 4, "\"p2\t80\"");
             return t;
         }(),
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("x.step.txt");
        WriteFile(path, c.text);
        // One job and a chunk size of 0 give the line reader, whose result every chunked read must
        // match.
        const SRead one = ReadStep(path, table, 1, 0);
        EXPECT_EQ(one.ok, c.ok) << one.error;
        EXPECT_FALSE(one.chunked);
        if (c.ok) {
            // 300 probes times 2 samples.
            EXPECT_EQ(one.levels.size(), 600u);
        }
        for (const int jobs : {2, 3})
            for (const size_t chunk : {size_t{7}, size_t{64}, size_t{1000}}) {
                const SRead got = ReadStep(path, table, jobs, chunk);
                EXPECT_EQ(got.chunked, c.chunked) << jobs << " " << chunk;
                EXPECT_EQ(got.ok, one.ok) << jobs << " " << chunk;
                EXPECT_EQ(got.error, one.error) << jobs << " " << chunk;
                EXPECT_TRUE(got.levels == one.levels) << jobs << " " << chunk;
                EXPECT_TRUE(got.counts == one.counts) << jobs << " " << chunk;
            }
    }
    // The messages the line reader gives for them.
    auto errorOf = [&](const std::string& text) {
        const std::string path = dir.Path("y.step.txt");
        WriteFile(path, text);
        return ReadStep(path, table, 3, 64).error;
    };
    // A bare empty line after 280 probe lines ends the data, so the probe count is compared
    // instead.
    EXPECT_NE(errorOf(step.substr(0, late + 1) + "\n" + step.substr(late + 1))
                  .find("has 280 probes, the input table 300"),
              std::string::npos);
    // cases[5], cases[6] and cases[8] refer to the order of the cases array; reordering it breaks
    // these checks.
    EXPECT_NE(errorOf(cases[5].text).find("line 7: Name \"q\" differs"), std::string::npos)
        << errorOf(cases[5].text);
    EXPECT_NE(errorOf(cases[6].text).find("1 probe lines have fewer fields"), std::string::npos);
    EXPECT_NE(errorOf(cases[8].text).find("line 292: column \"A\" holds \"gain\", not a number"),
              std::string::npos)
        << errorOf(cases[8].text);
}
