/*
 * Tests CTableReader, which cuts a line into fields at any byte of its delimiter set and rejoins a
 * piece that opens a quote with the pieces up to one that closes it, keeping the delimiters.
 * SplitLine works on one string; Open splits the file's first line and ReadLine each next one, and
 * every line starts outside quotes. OpenQuoteField reports where an unclosed quote began.
 */
#include "load/TableReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestUtil.h"

namespace {

using Fields = std::vector<std::string>;

// Reads fields 0 to GetFieldCount()-1, so only the latest split's fields are compared.
Fields Current(const CTableReader& r) {
    Fields f;
    for (int i = 0; i < r.GetFieldCount(); ++i)
        f.push_back(r.GetField(i));
    return f;
}

struct SSplitCase {
    const char* name;
    std::string line;
    Fields fields;
    // The field where a quote opened that the line left open; -1 none.
    int openQuoteField;
};

TEST(TableReader, SplitLine) {
    // When a line leaves any quote open, nothing on it is rejoined, even quotes that closed
    // earlier, and OpenQuoteField names the last opening piece (3 in the final case).
    const SSplitCase cases[] = {
        {"no tab", "abc", {"abc"}, -1},
        {"empty line", "", {""}, -1},
        {"two tabs in a row", "a\t\tb", {"a", "", "b"}, -1},
        {"tab at the end", "a\t", {"a", ""}, -1},
        {"single tab", "\t", {"", ""}, -1},
        {"quoted field rejoined", "1\t\"x\ty\"\tc", {"1", "\"x\ty\"", "c"}, -1},
        {"quoted with two tabs", "1\t\"x\t\ty\"\tc", {"1", "\"x\t\ty\"", "c"}, -1},
        {"lone quote sets and clears", "\"\tb\tc", {"\"", "b", "c"}, -1},
        {"quoted and closed in one piece", "\"a\"\tb\tc", {"\"a\"", "b", "c"}, -1},
        {"quotes inside are plain", "a\"b\tc", {"a\"b", "c"}, -1},
        {"a quote in the last piece is plain", "a\tb\t\"c", {"a", "b", "\"c"}, -1},
        {"two quoted fields", "\"a\tb\"\t\"c\td\"\te", {"\"a\tb\"", "\"c\td\"", "e"}, -1},
        // A quote that the line does not close: the line is cut at every tab.
        {"stray quote", "p\t\"5' flank\t1\t100\t0.5", {"p", "\"5' flank", "1", "100", "0.5"}, 1},
        // The last piece closes an open quote as any piece does.
        {"closed only in the last piece", "1\t\"x\ty\"", {"1", "\"x\ty\""}, -1},
        {"open to the last piece, not closed", "1\t\"x\ty", {"1", "\"x", "y"}, 1},
        {"quote piece while in quote", "\"a\t\"b\tc", {"\"a", "\"b", "c"}, 1},
        {"closed field, then a stray one",
         "\"a\tb\"\tc\t\"d\te\tf",
         {"\"a", "b\"", "c", "\"d", "e", "f"},
         3},
    };
    for (const SSplitCase& c : cases) {
        CTableReader r("\t");
        r.SplitLine(c.line);
        EXPECT_EQ(Current(r), c.fields) << c.name;
        EXPECT_EQ(r.OpenQuoteField(), c.openQuoteField) << c.name;
        // The quote state is cleared after every split, even one that left a quote open.
        EXPECT_FALSE(r.m_bInQuote) << c.name;
    }
    // With a delimiter set of several bytes, the same rules.
    CTableReader r(",;");
    // The pieces "\"b" and "c\"" are rejoined with the whole set ",;" between them, not with the
    // byte that split them.
    r.SplitLine("a,\"b;c\",d");
    EXPECT_EQ(Current(r), (Fields{"a", "\"b,;c\"", "d"}));
    r.SplitLine("a;\"b,c;d");
    EXPECT_EQ(Current(r), (Fields{"a", "\"b", "c", "d"}));
    EXPECT_EQ(r.OpenQuoteField(), 1);
}

TEST(TableReader, FieldsPastTheCountAreEmpty) {
    CTableReader r("\t");
    r.SplitLine("a\tb\tc\td\te");
    // A shorter line after a longer one drops the count to 2, so the five fields of the first line
    // do not leak through.
    r.SplitLine("x\ty");
    EXPECT_EQ(r.GetFieldCount(), 2);
    EXPECT_EQ(r.GetField(2), "");
    EXPECT_EQ(r.GetField(4), "");
    // A negative index gives an empty string too.
    EXPECT_EQ(r.GetField(-1), "");
}

TEST(TableReader, ManyFields) {
    // 20004 fields, to show the count has no limit near 20000.
    std::string line = "f0";
    for (int i = 1; i < 20004; ++i)
        line += "\tf" + std::to_string(i);
    CTableReader r("\t");
    r.SplitLine(line);
    ASSERT_EQ(r.GetFieldCount(), 20004);
    EXPECT_EQ(r.GetField(20003), "f20003");
}

TEST(TableReader, EveryLineStartsOutsideQuotes) {
    // A quote left open on line 1 does not reach line 2.
    CTempDir dir;
    // The file's third line is a lone quote, which opens and closes in one piece.
    WriteFile(dir.Path("t.txt"), "1\t\"a\tb\n2\tc\td\n\"\n");
    CTableReader r("\t");
    // Open already splits the first line, so its fields are readable before any ReadLine.
    ASSERT_TRUE(r.Open(dir.Path("t.txt")));
    EXPECT_EQ(Current(r), (Fields{"1", "\"a", "b"}));
    EXPECT_EQ(r.OpenQuoteField(), 1);
    ASSERT_TRUE(r.ReadLine());
    EXPECT_EQ(Current(r), (Fields{"2", "c", "d"}));
    EXPECT_EQ(r.OpenQuoteField(), -1);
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
    // An empty file fails to open, as a missing one does.
    EXPECT_FALSE(empty.Open(dir.Path("empty.txt")));
    CTableReader crlf("\t");
    ASSERT_TRUE(crlf.Open(dir.Path("crlf.txt")));
    // The CR of CR LF is dropped, so the tab before it still gives a trailing empty field.
    EXPECT_EQ(Current(crlf), (Fields{"a", ""}));
    ASSERT_TRUE(crlf.ReadLine());
    EXPECT_EQ(Current(crlf), (Fields{"b"}));
    EXPECT_FALSE(crlf.ReadLine());
}

} // namespace
