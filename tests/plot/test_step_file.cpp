// Loading a step file back as the levels of its input table, and the checks
// that it belongs to that table.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "analysis/StepFile.h"
#include "data/ProbeTable.h"

namespace {

const char* kInput = "ID\tName\tChr\tPos\tA\tB\n"
                     "p1\tn1\t1\t100\t0.1\tNA\n"
                     "p2\tn2\t1\t200\t0.9\t-0.3\n"
                     "p3\tn3\t2\t50\t-0.7\t0.0\n";

const char* kStep = "pID\tName\tChr\tPos\tA\tB\n"
                    "p1\tn1\t1\t100\t0.000000\t0.000000\n"
                    "p2\tn2\t1\t200\t0.800000\t0.000000\n"
                    "p3\tn3\t2\t50\t-0.700000\t0.000000\n";

struct SStepCase {
    const char* name;
    std::string stepText; // empty: no file at all
    bool ok;
    const char* message; // part of the error
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(StepFile, LoadsMatchingFilesAndNamesEveryMismatch) {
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
    CTempDir dir;
    WriteFile(dir.Path("in.txt"), kInput);
    CProbeTable input;
    ASSERT_TRUE(input.Load(dir.Path("in.txt")));
    for (const SStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string(c.name) + ".step.txt");
        if (!c.stepText.empty())
            WriteFile(path, c.stepText);
        std::unique_ptr<CProbeTable> levels;
        std::string error;
        EXPECT_EQ(LoadStepFile(path, input, &levels, &error), c.ok) << error;
        if (c.ok) {
            ASSERT_TRUE(levels);
            EXPECT_FLOAT_EQ(levels->m_probes[1]->m_values[0], 0.8f);
            EXPECT_EQ(HasCountColumns(input, *levels), c.stepText == withCounts);
        } else {
            EXPECT_FALSE(levels);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            EXPECT_EQ(error.rfind(path, 0), 0u) << "the message names the file: " << error;
        }
    }
}

TEST(StepFile, AStepFileThatLevelmapWroteMatchesItsInput) {
    // The step file the run writes for a table is accepted as its levels,
    // with and without the count columns.
    CTempDir dir;
    WriteFile(dir.Path("in.txt"), kInput);
    CProbeTable input;
    ASSERT_TRUE(input.Load(dir.Path("in.txt")));
    for (const bool penetrance : {false, true}) {
        SCOPED_TRACE(penetrance);
        const std::string path = dir.Path(penetrance ? "p.step.txt" : "n.step.txt");
        ASSERT_TRUE(input.WriteStepFile(path, penetrance));
        std::unique_ptr<CProbeTable> levels;
        std::string error;
        EXPECT_TRUE(LoadStepFile(path, input, &levels, &error)) << error;
        ASSERT_TRUE(levels);
        EXPECT_EQ(HasCountColumns(input, *levels), penetrance);
    }
}
