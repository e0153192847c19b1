#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Parameters, ParseFieldText) {
    const struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"8", true, 8.0f},       {" 2.5 ", true, 2.5f}, {"+1e1", true, 10.0f},
        {"-0.25", true, -0.25f}, {"150", true, 150.0f}, {".5", true, 0.5f},
        {"5.", true, 5.0f},      {"1E-2", true, 0.01f}, {"0.1", true, 0.1f},
        {"1e-50", true, 0.0f},   {"", false, 0},        {"  ", false, 0},
        {"abc", false, 0},       {"1,5", false, 0},     {"1.5x", false, 0},
        {"1e", false, 0},        {"0x10", false, 0},    {"inf", false, 0},
        {"nan", false, 0},       {"1 2", false, 0},     {"--1", false, 0},
        {"1e40", false, 0},      {".", false, 0},
    };
    for (const auto& c : cases) {
        float v = -7.0f;
        EXPECT_EQ(ParseParameter(c.text, &v), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -7.0f) << c.text;
    }
}

// Stored settings that cannot be meant are refused (the caller takes the
// default); any other is read as before.
TEST(Parameters, StoredHundredths) {
    constexpr std::uint32_t kAny = 0xFFFFFFFFu;
    const struct {
        const char* text;
        std::uint32_t most;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"800", kMostThresholdHundredths, 800},
        {"0", kMostThresholdHundredths, 0},
        {"10000", kMostThresholdHundredths, 10000},
        {"10001", kMostThresholdHundredths, std::nullopt},
        {" +250 ", kMostThresholdHundredths, 250},
        {"-100", kMostThresholdHundredths, std::nullopt},
        {"-5", kAny, std::nullopt},
        {"-0", kAny, std::nullopt},
        {"abc", kAny, std::nullopt},
        {"", kAny, std::nullopt},
        {"8.5", kAny, std::nullopt},
        {"12abc", kAny, std::nullopt},
        {"+", kAny, std::nullopt},
        {"13", kAny, 13},
        {"99999999999", kAny, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredHundredths(c.text, c.most), c.value) << '"' << c.text << '"';
}

TEST(Parameters, FormatAndHundredths) {
    EXPECT_EQ(FormatParameter(8.0f), "8");
    EXPECT_EQ(FormatParameter(ValueFromHundredths(10)), "0.1");
    EXPECT_EQ(FormatParameter(ValueFromHundredths(250)), "2.5");
    EXPECT_EQ(FormatParameter(150.0f), "150");
    EXPECT_EQ(FormatParameter(1234567.0f), "1.23457e+06");

    EXPECT_EQ(ValueFromHundredths(800), 8.0f);
    // 10 hundredths give the float just below 0.1.
    EXPECT_EQ(ValueFromHundredths(10), std::nextafter(0.1f, 0.0f));
    const struct {
        std::uint32_t stored;
        std::int64_t back;
    } roundTrips[] = {{800, 800}, {250, 250}, {10, 10}, {0, 0}, {1, 1}, {9999, 9999}};
    for (const auto& c : roundTrips)
        EXPECT_EQ(HundredthsFromValue(ValueFromHundredths(c.stored)), c.back) << c.stored;
    EXPECT_EQ(HundredthsFromValue(0.125f), 13);
    EXPECT_EQ(HundredthsFromValue(0.004f), 0);
}

TEST(OutputPaths, StemRule) {
    const struct {
        const char* input;
        const char* step;
        const char* interval;
    } cases[] = {
        {"/data/run1.txt", "/data/run1.step.txt", "/data/run1.intrvl.txt"},
        {"/data/run1", "/data/run1.step.txt", "/data/run1.intrvl.txt"},
        // A folder's dot is no extension: the stem is the whole path, so two
        // such inputs never share their outputs.
        {"/data.old/run1", "/data.old/run1.step.txt", "/data.old/run1.intrvl.txt"},
        {"run.2024/probes", "run.2024/probes.step.txt", "run.2024/probes.intrvl.txt"},
        {"run.2024/probes.tsv", "run.2024/probes.step.txt", "run.2024/probes.intrvl.txt"},
        {"a.b.txt", "a.b.step.txt", "a.b.intrvl.txt"},
        {"C:\\data\\run1.txt", "C:\\data\\run1.step.txt", "C:\\data\\run1.intrvl.txt"},
    };
    for (const auto& c : cases) {
        const SOutputPaths p = DeriveOutputPaths(c.input);
        EXPECT_EQ(p.stepFile, c.step);
        EXPECT_EQ(p.intervalFile, c.interval);
    }
    const SOutputPaths in = DeriveOutputPathsIn("/data/run1.txt", "/out");
    EXPECT_EQ(in.stepFile, "/out/run1.step.txt");
    EXPECT_EQ(in.intervalFile, "/out/run1.intrvl.txt");
    EXPECT_EQ(in.segFile, "/out/run1.seg");
    EXPECT_EQ(in.summaryFile, "/out/run1.summary.txt");
    const SOutputPaths dotted = DeriveOutputPathsIn("run.2024/probes", "/out");
    EXPECT_EQ(dotted.stepFile, "/out/probes.step.txt");
    const SOutputPaths beside = DeriveOutputPaths("/data/run1.txt");
    EXPECT_EQ(beside.segFile, "/data/run1.seg");
    EXPECT_EQ(beside.summaryFile, "/data/run1.summary.txt");
}

TEST(Parameters, NumbersFromProgramsReadAsTyped) {
    // A double from Python or R reads as the float its shortest text gives on
    // the command line, not as the double rounded to a float: the two differ
    // where the double lies just beside the midpoint of two floats.
    struct SCase {
        double value;
        const char* text;
    };
    const SCase cases[] = {{8.0, "8"},
                           {8.1, "8.1"},
                           {0.1, "0.1"},
                           {2.5e-3, "0.0025"},
                           {1.0000000596046448, "1.0000000596046448"}};
    for (const SCase& c : cases) {
        EXPECT_EQ(ParameterText(c.value), c.text);
        float fromText = 0.0f;
        ASSERT_TRUE(ParseParameter(c.text, &fromText));
        float read = 0.0f;
        std::string error;
        ASSERT_TRUE(ReadMinDiffText(ParameterText(c.value), &read, &error)) << error;
        EXPECT_EQ(read, fromText);
    }
    // The double nearest 1.0000000596046448 is 1 + 2^-24, the midpoint of 1
    // and the float after it: cast, it rounds to 1; its text rounds up.
    float above = 0.0f;
    std::string error;
    ASSERT_TRUE(ReadMinDiffText(ParameterText(1.0000000596046448), &above, &error));
    EXPECT_GT(above, 1.0f);
    EXPECT_EQ(static_cast<float>(1.0000000596046448), 1.0f);

    // The texts that the options refuse, worded for any front end.
    const struct {
        const char* text;
        bool threshold;
        const char* error;
    } refused[] = {
        {"abc", true, "'abc' is not a number"},     {"200", true, "200 is outside 0 to 100"},
        {"-0.5", true, "-0.5 is outside 0 to 100"}, {"nan", true, "'nan' is not a number"},
        {"nan", false, "'nan' is not a number"},    {"1e39", false, "'1e39' is out of range"},
        {"1e400", true, "'1e400' is out of range"}, {"-1", false, "-1 is below 0"}};
    for (const auto& r : refused) {
        float v = 0.0f;
        std::string why;
        EXPECT_FALSE(r.threshold ? ReadThresholdText(r.text, &v, &why)
                                 : ReadMinDiffText(r.text, &v, &why));
        EXPECT_EQ(why, r.error);
    }
}

} // namespace
