// Reading a file line by line through a large buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "load/InputStream.h"

// The first CR or LF in [p, stop), or null: the LF found with memchr, which
// is fast, then a CR looked for before it.
inline const char* FindLineBreak(const char* p, const char* stop) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
    const char* limit = lf != nullptr ? lf : stop;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(limit - p)));
    return cr != nullptr ? cr : lf;
}

// Reads a file line by line through a large buffer. A line ends at LF, at
// CR LF, at a run of CRs followed by LF (a file converted twice), or at a lone
// CR; the terminator is not stored. A last line without a terminator still
// counts; a terminator at the very end of the file gives no further, empty
// line. Bytes are passed on as they are (NUL included). A line longer than
// m_nMaxLine bytes stops the reading as an error (TooLong), so that a file
// without line ends cannot take all memory. A gzip-compressed file is read
// as the lines it holds (see OpenByteSource).
class CLineInput {
public:
    CLineInput();
    virtual ~CLineInput();
    CLineInput(const CLineInput&) = delete;
    CLineInput& operator=(const CLineInput&) = delete;

    // Opens an existing file for reading, decompressing it when it is
    // gzip-compressed. False when it cannot be opened.
    bool Open(const std::string& path);

    // Puts the next line into line and returns true; returns false at the end
    // of the file or on a read error (Failed() tells which).
    bool ReadLine(std::string& line);

    // True when reading stopped on an error rather than at the end.
    bool Failed() const { return m_bFailed; }
    // True when reading stopped at a line longer than m_nMaxLine (Failed()
    // is true then too).
    bool TooLong() const { return m_bTooLong; }
    // True when reading stopped at compressed data that are damaged or cut
    // short (Failed() is true then too).
    bool Damaged() const { return m_pSource != nullptr && m_pSource->Damaged(); }
    // Where reading stopped at bytes after a gzip member that begin no
    // member; -1 otherwise (see CByteSource::DamageOffset).
    std::int64_t DamageOffset() const {
        return m_pSource != nullptr ? m_pSource->DamageOffset() : -1;
    }
    // True when the file is gzip-compressed.
    bool Compressed() const { return m_pSource != nullptr && m_pSource->Compressed(); }
    // How far the reading has come in the file's own bytes (for a compressed
    // file, the compressed bytes taken so far), and the file's size (0 when
    // unknown): for telling progress.
    std::int64_t FileProgress() const {
        return m_pSource == nullptr || !m_pSource->Compressed() ? Tell()
                                                                : m_pSource->FileBytesRead();
    }
    std::int64_t FileSize() const { return m_pSource != nullptr ? m_pSource->m_nFileSize : 0; }

    // The longest line taken, in bytes.
    size_t m_nMaxLine = size_t{256} << 20;
    // The bytes of the first read from the file (the buffer grows past them
    // for a longer line): a reader that takes only the start of a file asks
    // for less, so that a small file is not read whole into a large buffer.
    size_t m_nFirstRead = size_t{1} << 20;
    // True when the file is open.
    bool IsOpen() const { return m_pSource != nullptr; }
    void Close();

    // The offset of the next line in the file's (decompressed) bytes: where
    // ReadLine goes on.
    std::int64_t Tell() const { return m_nBufferOffset + static_cast<std::int64_t>(m_nPos); }
    // Goes on reading at offset, which must be where a line starts (the
    // reading from there is the same as if the lines before had been read).
    // False, and Failed() true, when the file cannot be positioned there (a
    // compressed file never can).
    bool Seek(std::int64_t offset);
    // The descriptor of the open file (for reads at given offsets that leave
    // this reader's position alone), -1 when none is open or the file is
    // compressed.
    int Descriptor() const;

    // For a reader that takes the bytes over from here: moves the bytes read
    // ahead of the next line into bytes (replacing what it held), and gives
    // the source the rest comes from. The line reader goes on only after
    // PutBack.
    CByteSource* TakeBuffered(std::string& bytes);
    // Makes bytes, which start at offset in the file's bytes, the next to be
    // read; the source gives those after them.
    void PutBack(std::string_view bytes, std::int64_t offset);

    // Keeps the bytes from the place reached on in the buffer until
    // DropMark, so that RewindToMark can hand them out again: the first lines
    // of a file, read to tell its layout, are read again as its data without
    // opening it a second time (standard input cannot be).
    void Mark() { m_nMark = m_nPos; }
    // Back to the mark; false when there is none.
    bool RewindToMark() {
        if (m_nMark == kNoMark)
            return false;
        m_nPos = m_nMark;
        return true;
    }
    void DropMark() { m_nMark = kNoMark; }

private:
    bool Fill();

    static constexpr size_t kNoMark = static_cast<size_t>(-1);

    std::unique_ptr<CByteSource> m_pSource;
    std::vector<char> m_buffer;
    // The file offset of m_buffer[0].
    std::int64_t m_nBufferOffset = 0;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    // Where Mark was called, in m_buffer; kNoMark: nowhere.
    size_t m_nMark = kNoMark;
    bool m_bEof = false;
    bool m_bFailed = false;
    bool m_bTooLong = false;
};
