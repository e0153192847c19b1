// The byte source of gzip-compressed input: the bytes the file holds, read in
// reads of any size, for every layout of members; damage anywhere (a member
// cut short, a changed byte, bytes after a member that begin no member) is an
// error, never an early end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "load/InputStream.h"

namespace {

// What the source gives in reads of the sizes given in turn, and whether it
// ended on an error and on damage.
std::string ReadAll(const std::string& path, const std::vector<size_t>& sizes, bool* failed,
                    bool* damaged) {
    std::unique_ptr<CByteSource> in = OpenByteSource(path);
    EXPECT_NE(in, nullptr);
    EXPECT_TRUE(in->Compressed());
    std::string out;
    std::vector<char> buf(1 << 20);
    std::int64_t got = 0;
    std::int64_t lastProgress = 0;
    for (size_t i = 0;; ++i) {
        got = in->Read(buf.data(), sizes[i % sizes.size()]);
        if (got <= 0)
            break;
        out.append(buf.data(), static_cast<size_t>(got));
        // The file's bytes taken never go down nor past the file.
        EXPECT_GE(in->FileBytesRead(), lastProgress);
        lastProgress = in->FileBytesRead();
    }
    EXPECT_LE(lastProgress, in->m_nFileSize);
    *failed = got < 0;
    *damaged = in->Damaged();
    return out;
}

// Text that compresses well in places and poorly in others.
std::string MixedText(size_t bytes) {
    std::string text;
    unsigned seed = 7;
    while (text.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        if (seed % 3 == 0)
            text += std::string(seed % 300, static_cast<char>('a' + seed % 26));
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += static_cast<char>(32 + (seed >> 16) % 95);
        }
        text += '\n';
    }
    return text;
}

TEST(GzipInflate, SameBytesForEveryLayoutAndReadSize) {
    const std::string text = MixedText(size_t{3} << 20);
    CTempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } layouts[] = {
        {"one member", GzipBytes(text)},
        {"members of 4099 bytes", GzipBytes(text, 4099)},
        {"bgzip blocks and end block", GzipBytes(text, 65280, true)},
        {"an empty member first", GzipBytes({}) + GzipBytes(text)},
        {"empty", GzipBytes({})},
    };
    for (const auto& l : layouts) {
        WriteFile(dir.Path("in.gz"), l.bytes);
        const std::string want = std::string(l.name) == "empty" ? std::string() : text;
        for (const std::vector<size_t>& sizes :
             {std::vector<size_t>{1 << 20}, {1, 7, 4096}, {65536, 3}}) {
            bool failed, damaged;
            const std::string got = ReadAll(dir.Path("in.gz"), sizes, &failed, &damaged);
            EXPECT_FALSE(failed) << l.name;
            EXPECT_FALSE(damaged) << l.name;
            EXPECT_TRUE(got == want) << l.name << ", reads of " << sizes[0] << "...: " << got.size()
                                     << " bytes, not " << want.size();
        }
    }
}

TEST(GzipInflate, DamageIsAnErrorNotAnEnd) {
    const std::string text = MixedText(size_t{1} << 19);
    const std::string members = GzipBytes(text, 50000);
    const size_t second = GzipBytes(text.substr(0, 50000)).size();
    std::string secondDamaged = members;
    secondDamaged[second] = static_cast<char>(secondDamaged[second] ^ 0x40);
    std::string changed = members;
    changed[members.size() / 2] = static_cast<char>(changed[members.size() / 2] ^ 0x55);
    struct SCase {
        const char* name;
        std::string bytes;
        // zlib takes bytes after the last member that begin no member for
        // the end, ISA-L's reader for damage.
        bool isalOnly;
    } cases[] = {
        {"cut short", members.substr(0, members.size() * 2 / 3), false},
        {"cut in a trailer", members.substr(0, members.size() - 3), false},
        {"a byte changed", changed, false},
        {"a member that begins wrongly", secondDamaged, true},
        {"bytes after the last member", GzipBytes(text) + "trailing text\n", true},
        {"one byte after the last member", GzipBytes(text) + "\x1f", true},
    };
    CTempDir dir;
    for (const SCase& c : cases) {
        if (c.isalOnly && std::string(GzipInflateName()) != "ISA-L")
            continue;
        WriteFile(dir.Path("in.gz"), c.bytes);
        bool failed, damaged;
        const std::string got = ReadAll(dir.Path("in.gz"), {1 << 16}, &failed, &damaged);
        EXPECT_TRUE(failed) << c.name;
        EXPECT_TRUE(damaged) << c.name;
        EXPECT_TRUE(text.starts_with(got)) << c.name;
    }
}

} // namespace
