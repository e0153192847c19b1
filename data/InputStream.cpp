#include "data/InputStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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

} // namespace

CByteSource::~CByteSource() = default;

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
        gzFile file = gzdopen(fd, "rb");
        if (file == nullptr) {
            ::close(fd);
            return nullptr;
        }
        gzbuffer(file, kGzipBufferBytes);
        source = std::make_unique<CGzipSource>(file);
    }
    source->m_nFileSize = size;
    return source;
}
