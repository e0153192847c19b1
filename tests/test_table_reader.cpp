#include "data/TableReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestUtil.h"

namespace {

using Fields = std::vector<std::string>;

Fields Current(const CTableReader& r) {
    Fields f;
    for (int i = 0; i < r.GetFieldCount(); ++i)
        f.push_back(r.GetField(i));
    return f;
}

struct SSplitCase {
    const char* name;
    bool inQuoteBefore;
    std::string line;
    Fields fields;
    bool inQuoteAfter;
};

TEST(TableReader, SplitLine) {
    const SSplitCase cases[] = {
        {"no tab", false, "abc", {"abc"}, false},
        {"empty line", false, "", {""}, false},
        {"two tabs in a row", false, "a\t\tb", {"a", "", "b"}, false},
        {"tab at the end", false, "a\t", {"a", ""}, false},
        {"single tab", false, "\t", {"", ""}, false},
        {"quoted field rejoined", false, "1\t\"x\ty\"\tc", {"1", "\"x\ty\"", "c"}, false},
        {"quoted with two tabs", false, "1\t\"x\t\ty\"\tc", {"1", "\"x\t\ty\"", "c"}, false},
        {"quoted field last is not joined", false, "1\t\"x\ty\"", {"1", "\"x", "y\""}, true},
        {"quote piece while in quote", true, "\"a\t\"b\tc", {"\"a", "\"b", "c"}, true},
        {"lone quote sets and clears", false, "\"\tb\tc", {"\"", "b", "c"}, false},
        {"quoted and closed in one piece", false, "\"a\"\tb\tc", {"\"a\"", "b", "c"}, false},
        {"quotes inside are plain", false, "a\"b\tc", {"a\"b", "c"}, false},
        // A line starting in quote: its first piece is field 0, and the
        // pieces after it join that field while the quote stays open ...
        {"in quote at line start", true, "x\ty\tz", {"x\ty", "z"}, true},
        // ... and still closes the quote when it ends with one.
        {"in quote, first piece closes", true, "x\"\ty\tz", {"x\"", "y", "z"}, false},
    };
    for (const SSplitCase& c : cases) {
        CTableReader r("\t");
        r.m_bInQuote = c.inQuoteBefore;
        r.SplitLine(c.line);
        EXPECT_EQ(Current(r), c.fields) << c.name;
        EXPECT_EQ(r.m_bInQuote, c.inQuoteAfter) << c.name;
    }
}

TEST(TableReader, FieldsPastTheCountAreEmpty) {
    CTableReader r("\t");
    r.SplitLine("a\tb\tc\td\te");
    r.SplitLine("x\ty");
    EXPECT_EQ(r.GetFieldCount(), 2);
    EXPECT_EQ(r.GetField(2), "");
    EXPECT_EQ(r.GetField(4), "");
    EXPECT_EQ(r.GetField(-1), "");
}

TEST(TableReader, ManyFields) {
    std::string line = "f0";
    for (int i = 1; i < 20004; ++i)
        line += "\tf" + std::to_string(i);
    CTableReader r("\t");
    r.SplitLine(line);
    ASSERT_EQ(r.GetFieldCount(), 20004);
    EXPECT_EQ(r.GetField(20003), "f20003");
}

TEST(TableReader, QuoteStateCarriesAcrossLinesOfAFile) {
    CTempDir dir;
    WriteFile(dir.Path("t.txt"), "1\t\"a\tb\"\n2\tc\td\n\"\n");
    CTableReader r("\t");
    ASSERT_TRUE(r.Open(dir.Path("t.txt")));
    EXPECT_EQ(Current(r), (Fields{"1", "\"a", "b\""}));
    EXPECT_TRUE(r.m_bInQuote);
    ASSERT_TRUE(r.ReadLine());
    EXPECT_EQ(Current(r), (Fields{"2\tc", "d"}));
    ASSERT_TRUE(r.ReadLine());
    EXPECT_EQ(Current(r), (Fields{"\""}));
    EXPECT_FALSE(r.ReadLine());
    EXPECT_EQ(Current(r), (Fields{"\""})); // the last line's fields stay
    r.Close();
}

TEST(TableReader, OpenResults) {
    CTempDir dir;
    WriteFile(dir.Path("empty.txt"), "");
    WriteFile(dir.Path("crlf.txt"), "a\t\r\nb\r\n");
    CTableReader missing("\t");
    EXPECT_FALSE(missing.Open(dir.Path("none.txt")));
    CTableReader empty("\t");
    EXPECT_FALSE(empty.Open(dir.Path("empty.txt")));
    CTableReader crlf("\t");
    ASSERT_TRUE(crlf.Open(dir.Path("crlf.txt")));
    EXPECT_EQ(Current(crlf), (Fields{"a", ""}));
    ASSERT_TRUE(crlf.ReadLine());
    EXPECT_EQ(Current(crlf), (Fields{"b"}));
    EXPECT_FALSE(crlf.ReadLine());
}

} // namespace
