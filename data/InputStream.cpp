#include "data/InputStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#ifdef LEVELMAP_HAVE_ISAL
#include <cstdint>
#include <cstring>
#include <vector>

#include <isa-l/igzip_lib.h>
#endif

namespace {

// zlib's own buffers: large enough that decompressing costs few calls into
// the file system, small beside the line reader's buffer.
constexpr unsigned kGzipBufferBytes = 1u << 18;

class CPlainSource : public CByteSource {
public:
    explicit CPlainSource(int fd) : m_fd(fd) {}
    ~CPlainSource() override { ::close(m_fd); }
    CPlainSource(const CPlainSource&) = delete;
    CPlainSource& operator=(const CPlainSource&) = delete;

    std::int64_t Read(char* to, size_t size) override {
        for (;;) {
            const ssize_t got = ::read(m_fd, to, size);
            if (got >= 0)
                return got;
            if (errno != EINTR)
                return -1;
        }
    }
    int Descriptor() const override { return m_fd; }
    bool Seek(std::int64_t offset) override {
        return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    std::int64_t FileBytesRead() const override {
        return static_cast<std::int64_t>(::lseek(m_fd, 0, SEEK_CUR));
    }

private:
    int m_fd;
};

#ifndef LEVELMAP_HAVE_ISAL
// zlib's gzread reads a gzip file of one member or of several in a row (as
// bgzip writes them) as one stream of bytes.
class CGzipSource : public CByteSource {
public:
    explicit CGzipSource(gzFile file) : m_file(file) {}
    ~CGzipSource() override { gzclose_r(m_file); }
    CGzipSource(const CGzipSource&) = delete;
    CGzipSource& operator=(const CGzipSource&) = delete;

    std::int64_t Read(char* to, size_t size) override {
        if (m_bFailed)
            return -1;
        // gzread takes an unsigned count and answers with an int.
        const auto want = static_cast<unsigned>(std::min<size_t>(size, INT_MAX / 2));
        const int got = gzread(m_file, to, want);
        if (got > 0)
            return got;
        int code = Z_OK;
        gzerror(m_file, &code);
        // At the end of the input zlib notes a member that stopped before its
        // end (Z_BUF_ERROR) but still answers 0, so that a file being written
        // may be read on later; a finished file that ends so is cut short.
        if (got < 0 || code != Z_OK) {
            m_bFailed = true;
            m_bDamaged = code != Z_ERRNO;
            return -1;
        }
        return 0;
    }
    bool Compressed() const override { return true; }
    bool Damaged() const override { return m_bDamaged; }
    std::int64_t FileBytesRead() const override { return gzoffset(m_file); }

private:
    gzFile m_file;
    bool m_bFailed = false;
    bool m_bDamaged = false;
};
#endif

#ifdef LEVELMAP_HAVE_ISAL
// ISA-L's inflate (igzip), which decodes deflate data several times as fast
// as zlib; decoding is exact, so the bytes are those zlib gives. Each gzip
// member's header is read and its CRC and length checked; members that
// follow one another (as bgzip writes them) are read in turn. Bytes after a
// member that do not begin another member, a member cut short and data that
// do not decode are damage.
class CIsalGzipSource : public CByteSource {
public:
    explicit CIsalGzipSource(int fd) : m_fd(fd), m_in(kGzipBufferBytes) { StartMember(); }
    ~CIsalGzipSource() override { ::close(m_fd); }
    CIsalGzipSource(const CIsalGzipSource&) = delete;
    CIsalGzipSource& operator=(const CIsalGzipSource&) = delete;

    std::int64_t Read(char* to, size_t size) override {
        if (m_bFailed)
            return -1;
        // isal_inflate counts in 32 bits.
        const auto want = static_cast<std::uint32_t>(std::min<size_t>(size, INT_MAX / 2));
        for (;;) {
            if (m_bMemberDone) {
                // Another member, the end of the file, or damage.
                if (m_state.avail_in < 2 && !m_bFileEnd) {
                    if (!Fill())
                        return Fail(false);
                    continue;
                }
                if (m_state.avail_in == 0)
                    return 0;
                if (!IsGzipMagic(reinterpret_cast<const char*>(m_state.next_in), m_state.avail_in))
                    return Fail(true);
                StartMember();
                continue;
            }
            if (m_state.avail_in == 0 && !m_bFileEnd && !Fill())
                return Fail(false);
            m_state.next_out = reinterpret_cast<std::uint8_t*>(to);
            m_state.avail_out = want;
            if (isal_inflate(&m_state) != ISAL_DECOMP_OK)
                return Fail(true);
            const std::uint32_t got = want - m_state.avail_out;
            if (m_state.block_state == ISAL_BLOCK_FINISH)
                m_bMemberDone = true;
            if (got > 0)
                return got;
            // No byte came: the member must go on, but the file has ended.
            if (!m_bMemberDone && m_state.avail_in == 0 && m_bFileEnd)
                return Fail(true);
        }
    }
    bool Compressed() const override { return true; }
    bool Damaged() const override { return m_bDamaged; }
    std::int64_t FileBytesRead() const override {
        return m_nFileRead - static_cast<std::int64_t>(m_state.avail_in);
    }

private:
    // A new member's state; the input not yet taken stays.
    void StartMember() {
        std::uint8_t* next = m_state.next_in;
        const std::uint32_t avail = m_state.avail_in;
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_GZIP;
        m_state.next_in = next;
        m_state.avail_in = avail;
        m_bMemberDone = false;
    }

    // Reads more of the file after the input not yet taken; false on a read
    // error.
    bool Fill() {
        const std::uint32_t left = m_state.avail_in;
        if (left > 0)
            std::memmove(m_in.data(), m_state.next_in, left);
        for (;;) {
            const ssize_t got = ::read(m_fd, m_in.data() + left, m_in.size() - left);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            m_bFileEnd = got == 0;
            m_nFileRead += got;
            m_state.next_in = m_in.data();
            m_state.avail_in = left + static_cast<std::uint32_t>(got);
            return true;
        }
    }

    std::int64_t Fail(bool damaged) {
        m_bFailed = true;
        m_bDamaged = damaged;
        return -1;
    }

    int m_fd;
    std::vector<std::uint8_t> m_in;
    inflate_state m_state{};
    std::int64_t m_nFileRead = 0;
    bool m_bFileEnd = false;
    bool m_bMemberDone = false;
    bool m_bFailed = false;
    bool m_bDamaged = false;
};
#endif

} // namespace

CByteSource::~CByteSource() = default;

const char* GzipInflateName() {
#ifdef LEVELMAP_HAVE_ISAL
    return "ISA-L";
#else
    return "zlib";
#endif
}

bool IsGzipMagic(const char* bytes, size_t size) {
    return size >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::unique_ptr<CByteSource> OpenByteSource(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const std::int64_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
    // The first two bytes decide; a file that cannot be read at an offset
    // (which the caller refuses anyway) is taken as plain.
    char magic[2];
    std::unique_ptr<CByteSource> source;
    if (::pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
        !IsGzipMagic(magic, sizeof magic)) {
        source = std::make_unique<CPlainSource>(fd);
    } else {
#ifdef LEVELMAP_HAVE_ISAL
        source = std::make_unique<CIsalGzipSource>(fd);
#else
        gzFile file = gzdopen(fd, "rb");
        if (file == nullptr) {
            ::close(fd);
            return nullptr;
        }
        gzbuffer(file, kGzipBufferBytes);
        source = std::make_unique<CGzipSource>(file);
#endif
    }
    source->m_nFileSize = size;
    return source;
}
