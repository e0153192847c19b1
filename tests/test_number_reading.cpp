/*
 * Tests the loader's text-to-number readers against tables of inputs and expected results:
 * integers, chromosome names, positions, general numbers and sample values. Most readers take an
 * optional flag that reports whether the text was an ordinary, well-formed number. The
 * sample-value reader is also checked bit for bit against std::from_chars on fixed and seeded
 * random decimals. A final test runs under a German locale to show that a comma never acts as the
 * decimal point.
 */
#include "load/NumberReading.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "TestUtil.h"

namespace {

// Leading blanks are skipped and reading stops at the first character that does not fit, so "7q"
// gives 7, "1.9" gives 1 and "0x1A" gives 0. Texts out of range clamp to the int limits instead of
// wrapping.
TEST(NumberReading, Integer) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"7", 7},
        {"X", 0},
        {"7q", 7},
        {" 7", 7},
        {"\t\n-12", -12},
        {"+5", 5},
        {"", 0},
        {"-", 0},
        {"0x1A", 0},
        {"1.9", 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadInteger(c.text), c.value) << c.text;
}

// A "chr" prefix in any case is dropped, and X and Y read as 23 and 24. A text with no readable
// number gives 0 with the flag false, while "0" gives 0 with the flag true, so a caller can tell
// the two apart.
TEST(NumberReading, ChromosomeNames) {
    const struct {
        const char* text;
        int value;
        bool plain;
    } cases[] = {
        {"7", 7, true},      {"chr5", 5, true},     {"Chr7", 7, true},
        {"CHR12", 12, true}, {"chrX", 23, true},    {"x", 23, true},
        {"Y", 24, true},     {"chrY \t", 24, true}, {" chrx", 23, true},
        {"1p", 1, true},     {"7q", 7, true},       {"Un", 0, false},
        {"chrUn", 0, false}, {"chr", 0, false},     {"Xq", 0, false},
        {"XY", 0, false},    {"", 0, false},        {"0", 0, true},
        {"-1", -1, true},    {"chr-2", -2, true},   {"99999999999", 2147483647, true},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected value, so each check proves the reader
        // wrote it.
        bool plain = !c.plain;
        EXPECT_EQ(ReadChromosome(c.text, &plain), c.value) << c.text;
        EXPECT_EQ(plain, c.plain) << c.text;
        // Numeric texts read as before.
        if (c.text[0] >= '0' && c.text[0] <= '9') {
            // A text starting with a digit must read exactly as ReadInteger reads it, so "1p"
            // gives 1.
            EXPECT_EQ(ReadChromosome(c.text, &plain), ReadInteger(c.text)) << c.text;
        }
    }
}

// The flag stays true for well-formed numbers, for the missing marks "", "NA" and "Null", and for
// a float overflow such as "1e40". It goes false for texts read only in part or not at all, such
// as "1.5abc", "na" or "0,5". A trailing carriage return still counts as well formed.
TEST(NumberReading, PlainNumbersAreTold) {
    const struct {
        const char* text;
        bool measured;
        float value;
        bool plain;
    } values[] = {
        {"0.25", true, 0.25f, true}, {" -1e3 ", true, -1000.0f, true}, {"", false, 0.0f, true},
        {"NA", false, 0.0f, true},   {"Null", false, 0.0f, true},      {"na", true, 0.0f, false},
        {"null", true, 0.0f, false}, {"-", true, 0.0f, false},         {"#N/A", true, 0.0f, false},
        {"0,5", true, 0.0f, false},  {"1.5abc", true, 1.5f, false},    {"1e40", false, 0.0f, true},
        {"inf", true, 0.0f, false},  {"1.5\r", true, 1.5f, true},
    };
    for (const auto& c : values) {
        // The sentinel -9 shows that every call overwrites the value, writing 0 when nothing is
        // measured.
        float v = -9.0f;
        bool plain = !c.plain;
        EXPECT_EQ(ReadSampleValue(c.text, &v, &plain), c.measured) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(plain, c.plain) << c.text;
        // The overload without the flag must agree with the flagged one on both the result and the
        // value.
        float same = -9.0f;
        EXPECT_EQ(ReadSampleValue(c.text, &same), c.measured) << c.text;
        EXPECT_EQ(same, v) << c.text;
    }
    const struct {
        const char* text;
        int value;
        bool plain;
    } positions[] = {
        {"12.9", 12, true}, {"1e3", 1000, true}, {"abc", 0, false},
        {"", 0, false},     {"12kb", 12, false}, {" 5 ", 5, true},
    };
    for (const auto& c : positions) {
        bool plain = !c.plain;
        EXPECT_EQ(ReadPosition(c.text, &plain), c.value) << c.text;
        EXPECT_EQ(plain, c.plain) << c.text;
        EXPECT_EQ(ReadPosition(c.text), c.value) << c.text;
    }
}

// ReadNumber keeps the longest readable prefix and drops an exponent that has no digits, so "1e+"
// gives 1. ReadPosition truncates toward zero, so -7.9 gives -7 and 2.5e-1 gives 0, and it clamps
// to the int range, as 5e9 shows.
TEST(NumberReading, NumberAndPosition) {
    const struct {
        const char* text;
        double number;
        int position;
    } cases[] = {
        {"12.9", 12.9, 12},
        {"-7.9", -7.9, -7},
        {"1e3", 1000, 1000},
        {"1.5E+2", 150, 150},
        {" +3.", 3, 3},
        {".5", 0.5, 0},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"2.5e-1x", 0.25, 0},
        {"0x10", 0, 0},
        {"inf", 0, 0},
        {"nan", 0, 0},
        {"1,5", 1, 1},
        {"abc", 0, 0},
        {".", 0, 0},
        {"1.2.3", 1.2, 1},
        {"1d5", 1, 1},
        {"5e9", 5e9, 2147483647},
        {"-5e9", -5e9, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadNumber(c.text), c.number) << c.text;
        EXPECT_EQ(ReadPosition(c.text), c.position) << c.text;
    }
    EXPECT_EQ(ReadPosition("1e400"), 2147483647);
    EXPECT_EQ(ReadPosition("-1e400"), -2147483647 - 1);
}

// Only the exact texts "", "NA", "N/A", "NaN" and "Null" mean missing; lower-case or blank-led
// forms read as measured 0. Values above the largest float are not measured, and values below the
// smallest subnormal read as 0. In the last case the decimal lies just above 1 + 2^-24, so
// rounding directly gives the next float up, whereas rounding through double would land on that
// midpoint and tie to 1.0.
TEST(NumberReading, SampleValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        bool measured;
        float value;
    } cases[] = {
        {"0.25", true, 0.25f},
        {"", false, 0},
        {"NA", false, 0},
        {"N/A", false, 0},
        {"NaN", false, 0},
        {"Null", false, 0},
        {"na", true, 0},
        {"n/a", true, 0},
        {"null", true, 0},
        {"-", true, 0},
        {"0,5", true, 0},
        {"1.5abc", true, 1.5f},
        {" 0.5", true, 0.5f},
        {" NA", true, 0},
        {"+0.125", true, 0.125f},
        {"1e40", false, 0},
        {"-1e40", false, 0},
        {"3.4028236e38", false, 0},
        {"3.4028234e38", true, 3.4028234e38f},
        {"1e-50", true, 0.0f},
        {"1e-40", true, 1e-40f},
        {"inf", true, 0},
        // Rounded once, straight to the nearest float (not via double).
        {"0.1", true, 0.1f},
        {"16777217", true, 16777216.0f},
        {"1.00000005960464477539062500001", true, 1.00000012f},
    };
    for (const auto& c : cases) {
        float v = -9.0f;
        EXPECT_EQ(ReadSampleValue(c.text, &v), c.measured) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // No text may ever yield infinity: "inf" reads as measured 0, and an overflow reads as not
        // measured.
        EXPECT_NE(v, inf);
    }
}

// Short plain decimals, the usual sample values, are read without
// from_chars: the float must be from_chars' own, to the bit, and texts just
// outside the short form (too many digits, above 2^24, a point without
// digits, a sign other than '-', blanks) read as before.
TEST(NumberReading, ShortDecimalsReadAsFromChars) {
    // from_chars accepts no leading '+', so the reference skips it. It returns true only when the
    // whole text was consumed without error; any other text is not compared.
    auto reference = [](const std::string& text, float* value) {
        const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
        *value = 0.0f;
        const auto r = std::from_chars(first, text.c_str() + text.size(), *value);
        return r.ec == std::errc() && r.ptr == text.c_str() + text.size();
    };
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 rng(7);
    std::vector<std::string> texts = {
        "0",          "-0",         "-0.0000",    "16777216",   "16777217",    "1677721.7",
        "0.16777216", "0.16777217", "999999999",  "9999999999", "-.5",         ".5",
        "5.",         "-5.",        "+0.5",       "1.5 ",       "0.000000001", "123456789",
        "0.1",        "-0.6511",    "4294967296", "0000000001", "00000000001", "1.1.1"};
    for (int i = 0; i < 20000; ++i) {
        // Each random text has 1 to 10 digits and an optional '-'. The point goes before the digit
        // at index point, so 3 digits with point 1 give "d.dd", while point 0 or point equal to
        // digits gives no point.
        std::string t = rng() % 2 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(rng() % 10);
        const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                t += '.';
            t += static_cast<char>('0' + rng() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        float want = 0.0f;
        const bool whole = reference(t, &want);
        float got = -9.0f;
        bool plain = false;
        // Every text must read as measured, including those the reference rejects, such as "1.1.1"
        // or "1.5 ".
        ASSERT_TRUE(ReadSampleValue(t, &got, &plain)) << t;
        if (whole) {
            // Comparing bits tells -0 from 0 and catches a rounding difference of a single unit.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << t;
            EXPECT_TRUE(plain) << t;
        }
    }
}

TEST(NumberReading, LocaleNeverChangesTheDecimalPoint) {
    if (!UseGermanLocale())
        GTEST_SKIP() << "no de_DE.UTF-8 locale available";
    float v = 0;
    EXPECT_TRUE(ReadSampleValue("0.75", &v));
    EXPECT_EQ(v, 0.75f);
    EXPECT_TRUE(ReadSampleValue("0,75", &v));
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(ReadPosition("12.9"), 12);
    // Restoring the C locale lets later tests in the same process read numbers as before.
    std::setlocale(LC_ALL, "C");
}

} // namespace
