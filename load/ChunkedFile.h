// Pieces of reading a file in chunks on several threads: reads at offsets
// into a window of the file, and the split of a line without double quotes.
// Shared by the chunked load of a table and the chunked read of a step file.
// Internal to the readers.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <unistd.h>

namespace chunked_file {

// Bytes per chunk. A chunk takes a few milliseconds to read, which keeps the
// threads in step at small cost; the buffers of all threads stay a few
// percent of a large table.
inline constexpr size_t kChunkBytes = size_t{4} << 20;
// Bytes read past a chunk's end, where its last line usually ends: a
// sixteenth of the chunk, at most this many.
inline constexpr size_t kMostReadPast = size_t{64} << 10;
// The bytes read past the end of a chunk of chunkBytes.
inline size_t ReadPastBytes(size_t chunkBytes) {
    return std::clamp<size_t>(chunkBytes / 16, 1, kMostReadPast);
}

// Reads up to size bytes at offset; the bytes read (fewer only at the end of
// the file), or -1 on a read error.
inline std::int64_t ReadAt(int fd, char* to, size_t size, std::int64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t r =
            ::pread(fd, to + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

// Bytes of the file from a given offset: read on demand at offsets, or
// filled from a stream.
class CFileWindow {
public:
    // Reads size bytes from offset on; false on a read error.
    bool Read(int fd, std::int64_t offset, size_t size) {
        Reset(offset);
        return ReadMore(fd, size);
    }
    // Reads at least more bytes after those held (fewer at the end of the
    // file); false on a read error.
    bool ReadMore(int fd, size_t more) {
        char* to = Room(more);
        const std::int64_t got =
            ReadAt(fd, to, more, m_nOffset + static_cast<std::int64_t>(m_nSize));
        if (got < 0)
            return false;
        m_nSize += static_cast<size_t>(got);
        m_bEof = static_cast<size_t>(got) < more;
        return true;
    }
    // Holds no bytes; the next ones are those at offset.
    void Reset(std::int64_t offset) {
        m_nOffset = offset;
        m_nSize = 0;
        m_bEof = false;
    }
    // Room for more bytes after those held; Grow takes them in.
    char* Room(size_t more) {
        if (m_nSize + more > m_nCapacity) {
            const size_t capacity = std::max(m_nSize + more, 2 * m_nCapacity);
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
            if (m_nSize > 0)
                std::memcpy(bigger.get(), m_pData.get(), m_nSize);
            m_pData = std::move(bigger);
            m_nCapacity = capacity;
        }
        return m_pData.get() + m_nSize;
    }
    void Grow(size_t n) { m_nSize += n; }
    // Keeps the first size bytes only.
    void Cut(size_t size) { m_nSize = std::min(size, m_nSize); }
    // No bytes follow those held (for this reader).
    void SetEof() { m_bEof = true; }
    const char* Data() const { return m_pData.get(); }
    size_t Size() const { return m_nSize; }
    // The file offset of Data()[0].
    std::int64_t Offset() const { return m_nOffset; }
    // The bytes held reach the end of the file.
    bool Eof() const { return m_bEof; }

private:
    std::unique_ptr<char[]> m_pData;
    size_t m_nCapacity = 0;
    size_t m_nSize = 0;
    std::int64_t m_nOffset = 0;
    bool m_bEof = false;
};

// Cuts a data line at every separator (a tab unless told) into its first
// wanted fields (the empty text past the line's end); returns the line's
// field count, or more than wanted when it has more fields. Double quotes are
// left as they are.
inline int SplitPlainLine(std::string_view line, std::string_view* fields, int wanted,
                          char separator = '\t') {
    size_t pos = 0;
    for (int i = 0; i < wanted; ++i) {
        const void* hit = std::memchr(line.data() + pos, separator, line.size() - pos);
        if (hit == nullptr) {
            fields[i] = line.substr(pos);
            std::fill(fields + i + 1, fields + wanted, std::string_view());
            return i + 1;
        }
        const size_t cut = static_cast<size_t>(static_cast<const char*>(hit) - line.data());
        fields[i] = line.substr(pos, cut - pos);
        pos = cut + 1;
    }
    return wanted + 1;
}

} // namespace chunked_file
