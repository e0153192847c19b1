#include "load/InputStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#ifdef LEVELMAP_HAVE_ISAL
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

// A standard input that is not a regular file (a pipe): read front to back,
// never at an offset, the bytes read to tell its kind first.
class CStreamSource : public CByteSource {
public:
    CStreamSource(int fd, std::string head) : m_fd(fd), m_head(std::move(head)) {}
    ~CStreamSource() override { ::close(m_fd); }
    CStreamSource(const CStreamSource&) = delete;
    CStreamSource& operator=(const CStreamSource&) = delete;

    std::int64_t Read(char* to, size_t size) override {
        if (m_nHeadUsed < m_head.size()) {
            const size_t n = std::min(size, m_head.size() - m_nHeadUsed);
            m_head.copy(to, n, m_nHeadUsed);
            m_nHeadUsed += n;
            m_nRead += static_cast<std::int64_t>(n);
            return static_cast<std::int64_t>(n);
        }
        for (;;) {
            const ssize_t got = ::read(m_fd, to, size);
            if (got >= 0) {
                m_nRead += got;
                return got;
            }
            if (errno != EINTR)
                return -1;
        }
    }
    std::int64_t FileBytesRead() const override { return m_nRead; }

private:
    int m_fd;
    std::string m_head;
    size_t m_nHeadUsed = 0;
    std::int64_t m_nRead = 0;
};

#ifdef LEVELMAP_HAVE_ISAL
// ISA-L's inflate (igzip), which decodes deflate data several times as fast
// as zlib; decoding is exact, so the bytes are those zlib gives. Each gzip
// member's header is read and its CRC and length checked; members that
// follow one another (as bgzip writes them) are read in turn. Bytes after a
// member that do not begin another member (their offset is kept), a member
// cut short and data that do not decode are damage.
class CIsalGzipSource : public CByteSource {
public:
    // head: the file's first bytes, read already (from a pipe).
    CIsalGzipSource(int fd, const std::string& head) : m_fd(fd), m_in(kGzipBufferBytes) {
        const size_t n = std::min(head.size(), m_in.size());
        head.copy(reinterpret_cast<char*>(m_in.data()), n);
        m_state.next_in = m_in.data();
        m_state.avail_in = static_cast<std::uint32_t>(n);
        m_nFileRead = static_cast<std::int64_t>(n);
        StartMember();
    }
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
                if (!IsGzipMagic(reinterpret_cast<const char*>(m_state.next_in),
                                 m_state.avail_in)) {
                    m_nDamageAt = FileBytesRead();
                    return Fail(true);
                }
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
    std::int64_t DamageOffset() const override { return m_nDamageAt; }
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
    std::int64_t m_nDamageAt = -1;
    bool m_bFileEnd = false;
    bool m_bMemberDone = false;
    bool m_bFailed = false;
    bool m_bDamaged = false;
};
#else
// Decompresses gzip members one after another (a file of one member, or of
// many in a row as bgzip writes them) as one stream of bytes. After the end
// of a member the file either ends or the next member begins: any other
// bytes there (a member whose first bytes are damaged, say) stop the reading
// as damaged data, at their offset, rather than being passed over as the
// end of the file.
class CGzipSource : public CByteSource {
public:
    CGzipSource(int fd, std::string head) : m_fd(fd), m_in(kGzipBufferBytes) {
        // The bytes read from a pipe to tell its kind come first.
        const size_t n = std::min(head.size(), m_in.size());
        head.copy(reinterpret_cast<char*>(m_in.data()), n);
        m_z.next_in = m_in.data();
        m_z.avail_in = static_cast<uInt>(n);
        m_nFileRead = static_cast<std::int64_t>(n);
        // 15 + 16: a gzip member with a window of up to 32 KiB.
        m_bReady = inflateInit2(&m_z, 15 + 16) == Z_OK;
    }
    ~CGzipSource() override {
        if (m_bReady)
            inflateEnd(&m_z);
        ::close(m_fd);
    }
    CGzipSource(const CGzipSource&) = delete;
    CGzipSource& operator=(const CGzipSource&) = delete;

    std::int64_t Read(char* to, size_t size) override {
        if (m_bFailed || !m_bReady)
            return Fail(false, -1);
        if (m_bEnded || size == 0)
            return 0;
        const auto want = static_cast<uInt>(std::min<size_t>(size, INT_MAX / 2));
        m_z.next_out = reinterpret_cast<Bytef*>(to);
        m_z.avail_out = want;
        while (m_z.avail_out == want) {
            if (m_bBetween) {
                // After a member: the end of the file, or the next member.
                if (!Need(2))
                    return m_bFailed ? -1 : (m_z.avail_in == 0 ? End() : Fail(true, Offset()));
                if (!IsGzipMagic(reinterpret_cast<const char*>(m_z.next_in), 2))
                    return Fail(true, Offset());
                inflateReset(&m_z);
                m_bBetween = false;
            }
            if (m_z.avail_in == 0 && !Need(1))
                return m_bFailed ? -1 : Fail(true, -1); // cut short
            const int ret = inflate(&m_z, Z_NO_FLUSH);
            if (ret == Z_STREAM_END)
                m_bBetween = true;
            else if (ret != Z_OK && ret != Z_BUF_ERROR)
                return Fail(true, -1);
        }
        return static_cast<std::int64_t>(want - m_z.avail_out);
    }
    bool Compressed() const override { return true; }
    bool Damaged() const override { return m_bDamaged; }
    std::int64_t DamageOffset() const override { return m_nDamageAt; }
    std::int64_t FileBytesRead() const override { return m_nFileRead; }

private:
    // The file offset of the next compressed byte.
    std::int64_t Offset() const { return m_nFileRead - static_cast<std::int64_t>(m_z.avail_in); }
    std::int64_t End() {
        m_bEnded = true;
        return 0;
    }
    std::int64_t Fail(bool damaged, std::int64_t at) {
        if (!m_bFailed) {
            m_bFailed = true;
            m_bDamaged = damaged;
            m_nDamageAt = damaged ? at : -1;
        }
        return -1;
    }
    // At least n bytes ready to decompress, reading more as needed; false at
    // the end of the file before that (m_bFailed set on a read error).
    bool Need(size_t n) {
        while (m_z.avail_in < n) {
            // The bytes not yet taken go to the front of the buffer.
            const size_t left = m_z.avail_in;
            if (left > 0 && m_z.next_in != m_in.data())
                std::memmove(m_in.data(), m_z.next_in, left);
            m_z.next_in = m_in.data();
            const ssize_t got = ::read(m_fd, m_in.data() + left, m_in.size() - left);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                Fail(false, -1);
                return false;
            }
            if (got == 0)
                return false;
            m_nFileRead += got;
            m_z.avail_in = static_cast<uInt>(left + static_cast<size_t>(got));
        }
        return true;
    }

    int m_fd;
    std::vector<Bytef> m_in;
    z_stream m_z{};
    bool m_bReady = false;
    // The file's bytes taken into m_in so far.
    std::int64_t m_nFileRead = 0;
    std::int64_t m_nDamageAt = -1;
    bool m_bBetween = false;
    bool m_bEnded = false;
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
    // "-" is the standard input (a descriptor of its own, so that closing
    // the source leaves the program's alone).
    const int fd = path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::int64_t size = regular ? st.st_size : 0;
    // The first two bytes decide: read at offset 0 from a regular file,
    // read and kept from a pipe. A file whose first bytes cannot be read
    // that way (which the caller refuses anyway) is taken as plain.
    std::string head;
    std::unique_ptr<CByteSource> source;
    if (regular || path != "-") {
        char magic[2];
        if (::pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
            !IsGzipMagic(magic, sizeof magic))
            source = std::make_unique<CPlainSource>(fd);
    } else {
        char magic[2];
        size_t got = 0;
        while (got < sizeof magic) {
            const ssize_t n = ::read(fd, magic + got, sizeof magic - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        head.assign(magic, got);
        if (!IsGzipMagic(head.data(), head.size()))
            source = std::make_unique<CStreamSource>(fd, std::move(head));
    }
    if (source == nullptr) {
        // A regular file is decompressed from its start.
        if (regular && ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return nullptr;
        }
#ifdef LEVELMAP_HAVE_ISAL
        source = std::make_unique<CIsalGzipSource>(fd, head);
#else
        source = std::make_unique<CGzipSource>(fd, std::move(head));
#endif
    }
    source->m_nFileSize = size;
    return source;
}
