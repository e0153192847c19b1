#include "data/ProbeTable.h"

#include <gtest/gtest.h>

#include <memory>

#include "TestUtil.h"
#include "data/TableWriter.h"

namespace {

std::vector<float> Values(const CProbe& p) {
    return {p.m_values.begin(), p.m_values.end()};
}
std::vector<std::uint8_t> Flags(const CProbe& p) {
    return {p.m_valid.begin(), p.m_valid.end()};
}

std::unique_ptr<CProbeTable> LoadText(const CTempDir& dir, const std::string& text,
                                      bool* ok = nullptr) {
    const std::string path = dir.Path("table.txt");
    WriteFile(path, text);
    auto table = std::make_unique<CProbeTable>();
    const bool loaded = table->Load(path);
    if (ok != nullptr)
        *ok = loaded;
    return table;
}

TEST(ProbeTable, LoadFailures) {
    CTempDir dir;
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
        EXPECT_EQ(t->m_loadError, c.error) << c.name;
        EXPECT_EQ(t->m_nProbes, 0) << c.name;
    }
    CProbeTable missing;
    EXPECT_FALSE(missing.Load(dir.Path("no-such-file.txt")));
    EXPECT_EQ(missing.m_loadError, ELoadError::CannotOpen);
    // A read error (here: a folder) is not an end of file.
    CProbeTable folder;
    EXPECT_FALSE(folder.Load(dir.Root().string()));
    EXPECT_EQ(folder.m_loadError, ELoadError::ReadError);
}

TEST(ProbeTable, HeaderOnlyAndSampleNames) {
    CTempDir dir;
    bool ok = false;
    auto t = LoadText(dir, "w\tx\ty\tz\t\n", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(t->m_nProbes, 0);
    ASSERT_EQ(t->m_nSamples, 1);
    EXPECT_EQ(t->m_sampleNames[0], "");

    t = LoadText(dir, "pID\tName\tChr\tPos\t\"s\t1\"\ts2\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(t->m_nSamples, 2);
    EXPECT_EQ(t->m_sampleNames[0], "\"s\t1\"");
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
    EXPECT_EQ(p1.m_nPos, 12);
    EXPECT_EQ(Values(p1), (std::vector<float>{0.25f, 0.0f}));
    EXPECT_EQ(Flags(p1), (std::vector<std::uint8_t>{1, 0}));
    const CProbe& p2 = *t->m_probes[1];
    EXPECT_EQ(p2.m_nChr, 0);
    EXPECT_EQ(p2.m_nPos, -7);
    EXPECT_EQ(Values(p2), (std::vector<float>{0.0f, 1.5f}));
    EXPECT_EQ(Flags(p2), (std::vector<std::uint8_t>{0, 1}));
    const CProbe& p3 = *t->m_probes[2];
    EXPECT_EQ(p3.m_strID, " ");
    EXPECT_EQ(p3.m_nChr, 7);
    EXPECT_EQ(p3.m_nPos, 1000);
    EXPECT_EQ(Flags(p3), (std::vector<std::uint8_t>{1, 1}));
    // A short line: its absent samples are missing, not left over from the
    // line before.
    const CProbe& p4 = *t->m_probes[3];
    EXPECT_EQ(p4.m_nPos, 150);
    EXPECT_EQ(Flags(p4), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(t->m_nShortLines, 1);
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
    EXPECT_EQ(t->m_nShortLines, 2);
}

TEST(ProbeTable, OldMacLineEnds) {
    CTempDir dir;
    bool ok = false;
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
    auto copy = std::make_unique<CProbeTable>(*source);
    EXPECT_EQ(copy->m_nProbes, 2);
    EXPECT_EQ(copy->m_nSamples, 1);
    EXPECT_EQ(copy->m_sampleNames, source->m_sampleNames);
    copy->m_probes[0]->m_values[0] = 9.0f;
    EXPECT_EQ(source->m_probes[0]->m_values[0], 0.5f);
    source.reset();
    EXPECT_EQ(copy->m_probes[1]->m_strID, "p2");
    EXPECT_EQ(copy->m_probes[1]->m_valid[0], 0);
}

TEST(StepFile, LayoutWithAndWithoutPenetrance) {
    CTempDir dir;
    auto t = LoadText(dir, "x\ty\tz\tw\tS1\tS2\tS3\n"
                           "p1\tn 1\t1\t100\t0.25\t-0.5\t0\n"
                           "p2\tn2\t2\t200\tNA\t-0\t1e-7\n");
    t->m_probes[1]->m_values[1] = -0.0f;
    const std::string path = dir.Path("out.step.txt");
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
    EXPECT_FALSE(t->WriteStepFile("/dev/full", true));
}

} // namespace
