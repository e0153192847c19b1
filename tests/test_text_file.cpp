#include "data/TextFile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <vector>

#include "TestUtil.h"
#include "data/TableWriter.h"

namespace {

std::vector<std::string> Lines(const std::string& bytes) {
    CTempDir dir;
    WriteFile(dir.Path("in.txt"), bytes);
    CLineInput in;
    EXPECT_TRUE(in.Open(dir.Path("in.txt")));
    std::vector<std::string> lines;
    std::string line;
    while (in.ReadLine(line))
        lines.push_back(line);
    EXPECT_FALSE(in.Failed());
    return lines;
}

TEST(LineInput, LineEnds) {
    using V = std::vector<std::string>;
    struct SCase {
        const char* name;
        std::string bytes;
        V lines;
    };
    const SCase cases[] = {
        {"empty file", "", V{}},
        {"no final terminator", "a\nb", V{"a", "b"}},
        {"final LF gives no extra line", "a\nb\n", V{"a", "b"}},
        {"CR LF", "a\tb\t\r\nc\r\n", V{"a\tb\t", "c"}},
        {"lone CR", "a\rb\rc", V{"a", "b", "c"}},
        {"mixed", "a\r\n\nb\r\rc\n", V{"a", "", "b", "", "c"}},
        {"empty lines", "\n\n", V{"", ""}},
        {"NUL kept", std::string("a\0b\n", 4), V{std::string("a\0b", 3)}},
        // A file converted twice: a run of CRs before LF is one line end.
        {"CR CR LF", "a\tb\r\r\nc\r\r\r\n\r\r\n", V{"a\tb", "c", ""}},
        {"CRs at the end", "a\r\r", V{"a", ""}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Lines(c.bytes), c.lines) << c.name;
}

TEST(LineInput, LongLinesAndTerminatorsAcrossBufferEdges) {
    // Lines that straddle the 1 MiB read buffer, and a CR LF split by it.
    std::string bytes;
    std::vector<std::string> want;
    want.push_back(std::string((1 << 20) - 1, 'x')); // its CR is the buffer's last byte
    want.push_back("y");
    want.push_back(std::string(3 << 20, 'z')); // longer than the buffer
    want.push_back("tail");
    bytes = want[0] + "\r\n" + want[1] + "\n" + want[2] + "\r" + want[3];
    EXPECT_EQ(Lines(bytes), want);
}

TEST(LineInput, CrRunAcrossTheBufferEdge) {
    // The CR run starts in the first 1 MiB and its LF comes with the next.
    const std::string first((1 << 20) - 2, 'x');
    EXPECT_EQ(Lines(first + "\r\r\r\ny\n"), (std::vector<std::string>{first, "y"}));
    EXPECT_EQ(Lines(first + "\r\r\ry"), (std::vector<std::string>{first, "", "", "y"}));
}

TEST(LineInput, LineLongerThanTheLimitStopsTheReading) {
    CTempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        int linesBefore;
        bool tooLong;
    } cases[] = {
        {"at the limit", "12345678\n12345678\r\r\n", 2, false},
        {"one byte over", "ok\n123456789\nnext\n", 1, true},
        {"unterminated", "ok\n" + std::string(100, 'z'), 1, true},
        {"first line", std::string(5000, 'z') + "\n", 0, true},
    };
    for (const auto& c : cases) {
        WriteFile(dir.Path("in.txt"), c.bytes);
        CLineInput in;
        in.m_nMaxLine = 8;
        ASSERT_TRUE(in.Open(dir.Path("in.txt")));
        std::string line;
        int lines = 0;
        while (in.ReadLine(line))
            ++lines;
        EXPECT_EQ(lines, c.linesBefore) << c.name;
        EXPECT_EQ(in.TooLong(), c.tooLong) << c.name;
        EXPECT_EQ(in.Failed(), c.tooLong) << c.name;
    }
}

TEST(LineInput, OpenFailsForMissingFileAndReadErrorIsNotEnd) {
    CLineInput in;
    EXPECT_FALSE(in.Open("/nonexistent/folder/file.txt"));
    // A folder opens on Linux but cannot be read: an error, not an end.
    CTempDir dir;
    ASSERT_TRUE(in.Open(dir.Root().string()));
    std::string line;
    EXPECT_FALSE(in.ReadLine(line));
    EXPECT_TRUE(in.Failed());
}

TEST(Formatting, IntAndFixedLikePrintfInAnyLocale) {
    const bool german = UseGermanLocale();
    struct SCase {
        double value;
        const char* text;
    };
    const SCase cases[] = {
        {0.25, "0.250000"},          {-0.5, "-0.500000"},
        {0.0, "0.000000"},           {-0.0, "-0.000000"},
        {1e-7, "0.000000"},          {0.0000015, "0.000002"},
        {123456.5, "123456.500000"}, {1e20, "100000000000000000000.000000"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(FormatFixedText(c.value), c.text);
    // The same digits as the C library's printf in the C locale.
    std::setlocale(LC_ALL, "C");
    unsigned seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float f = static_cast<float>(static_cast<int>(seed >> 8) - (1 << 23)) / 65536.0f /
                        static_cast<float>(1 + i % 7);
        char want[64];
        std::snprintf(want, sizeof want, "%f", static_cast<double>(f));
        ASSERT_EQ(FormatFixedText(f), want);
    }
    if (german)
        UseGermanLocale();
    EXPECT_EQ(FormatIntText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(FormatIntText(42), "42");
    if (german) {
        // The system's own printf would write a comma here.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%f", 0.25);
        EXPECT_STREQ(buf, "0,250000");
    }
    std::setlocale(LC_ALL, "C");
}

// A sink that accepts a number of bytes and then fails, like a full disk.
class CFailingSink : public CByteSink {
public:
    explicit CFailingSink(size_t room, bool failClose = false)
        : m_nRoom(room), m_bFailClose(failClose) {}
    bool Write(const char*, size_t size) override {
        if (size > m_nRoom)
            return false;
        m_nRoom -= size;
        return true;
    }
    bool Close() override { return !m_bFailClose; }

private:
    size_t m_nRoom;
    bool m_bFailClose;
};

TEST(TableWriter, FieldsTabsAndLineEnds) {
    CTempDir dir;
    const std::string path = dir.Path("out.txt");
    WriteFile(path, "old contents that must go away\n");
    CTableWriter w;
    ASSERT_TRUE(w.Open(path));
    w.EndLine(); // an empty first line
    w.WriteField("a\tb");
    w.WriteInt(-3);
    w.WriteFloat(0.25f);
    w.EndLine();
    w.WriteLine("line");
    w.WriteFloat(-0.5f);
    w.EndLine();
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(ReadFile(path), "\na\tb\t-3\t0.250000\nline\n-0.500000\n");
}

TEST(TableWriter, OpenFailsWhereNoFileCanBeCreated) {
    CTableWriter w;
    EXPECT_FALSE(w.Open("/nonexistent/folder/out.txt"));
}

TEST(TableWriter, WriteErrorsAreReported) {
    {
        CTableWriter w;
        w.Open(std::make_unique<CFailingSink>(100));
        for (int i = 0; i < 100000; ++i)
            w.WriteInt(i);
        EXPECT_TRUE(w.Failed());
        EXPECT_FALSE(w.Close());
    }
    {
        // All bytes fit, but closing loses them.
        CTableWriter w;
        w.Open(std::make_unique<CFailingSink>(1000, true));
        w.WriteLine("x");
        EXPECT_FALSE(w.Close());
    }
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open("/dev/full"));
        w.WriteLine("only a few bytes, held in the buffer until the close");
        EXPECT_FALSE(w.Close());
    }
}

} // namespace
