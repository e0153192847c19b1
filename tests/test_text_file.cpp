#include "load/LineInput.h"
#include "data/CleanupFiles.h"
#include "data/OutputLock.h"
#include "data/FileSink.h"
#include "data/NumberFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "data/TableWriter.h"
#include "support/FailingSink.h"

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

// The lines of a file, read through CLineInput; *damaged tells whether the
// reading stopped at damaged compressed data.
std::vector<std::string> LinesOfFile(const std::string& path, bool* compressed, bool* failed,
                                     bool* damaged) {
    CLineInput in;
    EXPECT_TRUE(in.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (in.ReadLine(line))
        lines.push_back(line);
    *compressed = in.Compressed();
    *failed = in.Failed();
    *damaged = in.Damaged();
    return lines;
}

TEST(LineInput, GzipReadsAsThePlainFile) {
    // Lines long enough to cross zlib's and the reader's buffers, CR LF split
    // between members, and every kind of line end.
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x') +
                (i % 5 == 0   ? "\r\n"
                 : i % 7 == 0 ? "\r"
                              : "\n");
    text += std::string(3 << 20, 'z') + "\r\r\nlast";
    const std::vector<std::string> want = Lines(text);
    CTempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"one member", GzipBytes(text)},
        {"members of 1000 bytes", GzipBytes(text, 1000)},
        {"members of 1 byte at the start",
         GzipBytes(text.substr(0, 50), 1) + GzipBytes(text.substr(50))},
        {"bgzip blocks and end block", GzipBytes(text, 65280, true)},
    };
    for (const auto& c : cases) {
        WriteFile(dir.Path("in.gz"), c.bytes);
        bool compressed, failed, damaged;
        EXPECT_EQ(LinesOfFile(dir.Path("in.gz"), &compressed, &failed, &damaged), want) << c.name;
        EXPECT_TRUE(compressed) << c.name;
        EXPECT_FALSE(failed) << c.name;
        EXPECT_FALSE(damaged) << c.name;
    }
    // The file name plays no part: a plain file named .gz is plain, a
    // compressed one named .txt is decompressed.
    WriteFile(dir.Path("plain.gz"), "a\nb\n");
    WriteFile(dir.Path("packed.txt"), GzipBytes("a\nb\n"));
    for (const char* name : {"plain.gz", "packed.txt"}) {
        bool compressed, failed, damaged;
        EXPECT_EQ(LinesOfFile(dir.Path(name), &compressed, &failed, &damaged),
                  (std::vector<std::string>{"a", "b"}))
            << name;
        EXPECT_EQ(compressed, std::string(name) == "packed.txt") << name;
    }
}

TEST(LineInput, DamagedOrCutGzipIsAnErrorNotAnEnd) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "row " + std::to_string(i * 7919 % 100003) + "\n";
    const std::string packed = GzipBytes(text);
    std::string flipped = packed;
    flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
    std::string badCheck = packed;
    badCheck[packed.size() - 6] = static_cast<char>(badCheck[packed.size() - 6] ^ 1); // CRC-32
    CTempDir dir;
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::string>{"cut short", packed.substr(0, packed.size() * 2 / 3)},
          {"cut in the trailer", packed.substr(0, packed.size() - 3)},
          {"a byte changed", flipped},
          {"wrong check sum", badCheck}}) {
        WriteFile(dir.Path("in.gz"), bytes);
        bool compressed, failed, damaged;
        const std::vector<std::string> lines =
            LinesOfFile(dir.Path("in.gz"), &compressed, &failed, &damaged);
        EXPECT_TRUE(failed) << name;
        EXPECT_TRUE(damaged) << name;
        EXPECT_LT(lines.size(), 20000u + 1) << name;
    }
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
    EXPECT_TRUE(w.Commit());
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
        EXPECT_FALSE(w.Commit());
    }
    {
        // All bytes fit, but closing loses them.
        CTableWriter w;
        w.Open(std::make_unique<CFailingSink>(1000, EFailAt::Finish));
        w.WriteLine("x");
        EXPECT_FALSE(w.Commit());
    }
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open("/dev/full"));
        w.WriteLine("only a few bytes, held in the buffer until the close");
        EXPECT_FALSE(w.Commit());
    }
}

} // namespace

namespace {

TEST(FileSink, PublishedOnlyOnCommit) {
    CTempDir dir;
    const std::string path = dir.Path("out.txt");
    WriteFile(path, "the earlier result\n");
    {
        // Written but never committed: the old file stays, the temporary goes.
        CTableWriter w;
        ASSERT_TRUE(w.Open(path));
        w.WriteLine(std::string(200000, 'x')); // past the buffer, into the temporary
        EXPECT_TRUE(w.Finish());
        EXPECT_EQ(FolderNames(dir.Root()).size(), 2u);
    }
    EXPECT_EQ(ReadFile(path), "the earlier result\n");
    EXPECT_EQ(FolderNames(dir.Root()), std::vector<std::string>{"out.txt"});
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open(path));
        w.WriteLine("new");
        EXPECT_TRUE(w.Commit());
        EXPECT_EQ(ReadFile(path), "new\n");
    }
    EXPECT_EQ(FolderNames(dir.Root()), std::vector<std::string>{"out.txt"});
}

// A file whose name is as long as the file system allows is written too: its
// temporary file's name is cut to fit.
TEST(FileSink, TheLongestNameFits) {
    CTempDir dir;
    const long nameMax = ::pathconf(dir.Root().c_str(), _PC_NAME_MAX);
    const std::string path = dir.Path(std::string(nameMax > 0 ? nameMax : 255, 'n'));
    CTableWriter w;
    ASSERT_TRUE(w.Open(path));
    w.WriteLine("long");
    EXPECT_TRUE(w.Commit());
    EXPECT_EQ(ReadFile(path), "long\n");
    EXPECT_EQ(FolderNames(dir.Root()).size(), 1u);
}

TEST(FileSink, ModesLinksAndDevices) {
    CTempDir dir;
    // A new file: 0666 less the umask, as a plain create gives (not mkstemp's
    // 0600).
    const mode_t oldMask = ::umask(022);
    const std::string fresh = dir.Path("fresh.txt");
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open(fresh));
        EXPECT_TRUE(w.Commit());
    }
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // An existing file keeps its mode.
    const std::string kept = dir.Path("kept.txt");
    WriteFile(kept, "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open(kept));
        w.WriteLine("new");
        EXPECT_TRUE(w.Commit());
    }
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A symbolic link is replaced by the file; its target stays as it was.
    const std::string target = dir.Path("target.txt");
    const std::string link = dir.Path("link.txt");
    WriteFile(target, "target");
    std::filesystem::create_symlink(target, link);
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open(link));
        w.WriteLine("through the link?");
        EXPECT_TRUE(w.Commit());
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(link), "through the link?\n");
    EXPECT_EQ(ReadFile(target), "target");

    // A device is written directly: no temporary file beside it.
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open("/dev/null"));
        w.WriteLine("gone");
        EXPECT_TRUE(w.Commit());
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // Through a link too (as /dev/stdout is one): the link stays.
    const std::string toDevice = dir.Path("to-null");
    std::filesystem::create_symlink("/dev/null", toDevice);
    {
        CTableWriter w;
        ASSERT_TRUE(w.Open(toDevice));
        w.WriteLine("gone");
        EXPECT_TRUE(w.Commit());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(toDevice));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    {
        CFileSink sink;
        ASSERT_TRUE(sink.Open("/dev/full"));
        EXPECT_TRUE(sink.TemporaryPath().empty());
        EXPECT_FALSE(sink.Write("x", 1));
        EXPECT_NE(sink.Reason().find("No space left"), std::string::npos) << sink.Reason();
    }

    // Failures to create name the reason.
    std::string reason;
    CTableWriter w;
    EXPECT_FALSE(w.Open(dir.Path("no/such/folder/out.txt"), &reason));
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    EXPECT_FALSE(w.Open(dir.Root().string(), &reason));
    EXPECT_FALSE(reason.empty());
}

TEST(FileSink, InjectedFailuresAtEachStep) {
    for (const EFailAt at : {EFailAt::Write, EFailAt::Finish, EFailAt::Publish}) {
        CTempDir dir;
        const std::string path = dir.Path("out.txt");
        WriteFile(path, "old");
        auto file = std::make_unique<CFileSink>();
        ASSERT_TRUE(file->Open(path));
        {
            CTableWriter w;
            w.Open(std::make_unique<CFailingSink>(10, at, std::move(file)));
            w.WriteLine("more than ten bytes in all");
            EXPECT_FALSE(w.Commit()) << static_cast<int>(at);
            EXPECT_EQ(w.Reason(), kInjectedReason);
        }
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(FolderNames(dir.Root()), std::vector<std::string>{"out.txt"});
    }
}

} // namespace

namespace {

// The cleanup list removes the temporary files of this process alone: a
// forked child that walks it leaves its parent's files, and removes its own.
TEST(CleanupList, RemovesOnlyThisProcessesFiles) {
    CTempDir dir;
    const std::string parentFile = dir.Path("parent.tmp");
    WriteFile(parentFile, "x");
    const int handle = RegisterCleanupFile(parentFile.c_str());
    ASSERT_GE(handle, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // A sink's temporary file is on the list while it exists.
        CFileSink sink;
        const bool opened = sink.Open(dir.Path("out.txt"));
        const std::string temp = sink.TemporaryPath();
        const bool existed = !temp.empty() && std::filesystem::exists(temp);
        RemoveCleanupFiles();
        const bool removed = !std::filesystem::exists(temp);
        ::_exit(opened && existed && removed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::filesystem::exists(parentFile));
    UnregisterCleanupFile(handle);
    UnregisterCleanupFile(-1);
    EXPECT_EQ(FolderNames(dir.Root()), std::vector<std::string>{"parent.tmp"});
}

TEST(OutputLock, OneHolderAtATime) {
    CTempDir dir;
    const std::string path = dir.Path(".x.levelmap.lock");
    std::string reason;
    COutputLock first;
    ASSERT_EQ(first.Lock(path, &reason), COutputLock::EResult::Locked) << reason;
    // A second lock on the file, even in the same process, waits for nobody.
    COutputLock second;
    EXPECT_EQ(second.Lock(path, &reason), COutputLock::EResult::Busy);
    EXPECT_FALSE(second.IsLocked());
    // Released: the lock file is gone, and the next holder makes it anew.
    first.Unlock();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(second.Lock(path, &reason), COutputLock::EResult::Locked) << reason;
    EXPECT_TRUE(std::filesystem::exists(path));
    // A stale lock file (of a run that was killed) holds nothing up.
    second.Unlock();
    WriteFile(path, "");
    EXPECT_EQ(first.Lock(path, &reason), COutputLock::EResult::Locked) << reason;
    first.Unlock();
    EXPECT_FALSE(std::filesystem::exists(path));
    // Where no file can be made, the reason is given.
    EXPECT_EQ(first.Lock(dir.Path("no/such/.x.levelmap.lock"), &reason),
              COutputLock::EResult::Failed);
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(FileSink, StandardStreamsNamedOnPurpose) {
    CTempDir dir;
    for (const char* path : {"/dev/stdout", "/dev/stderr", "/dev/null", "/dev/fd/1"})
        EXPECT_TRUE(IsStandardStreamPath(path)) << path;
    const std::string link = dir.Path("to-stdout");
    std::filesystem::create_symlink("/dev/stdout", link);
    EXPECT_TRUE(IsStandardStreamPath(link));
    const std::string file = dir.Path("plain.txt");
    WriteFile(file, "");
    for (const std::string& path :
         {file, std::string("/dev/zero"), dir.Path("missing"), std::string("/dev/stdout.txt")})
        EXPECT_FALSE(IsStandardStreamPath(path)) << path;
    // Written directly, whatever the stream is connected to: a regular file
    // behind standard output is written, not replaced by a renamed temporary
    // file (here in a child whose standard output is a file).
    const std::string captured = dir.Path("captured.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0)
            ::_exit(2);
        CTableWriter w;
        const bool ok = w.Open(link) && (w.WriteLine("through standard output"), w.Commit());
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(captured), "through standard output\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(FolderNames(dir.Root()),
              (std::vector<std::string>{"captured.txt", "plain.txt", "to-stdout"}));
}

} // namespace
