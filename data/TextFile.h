// Buffered sequential file reading and writing, and the number formats of
// the output files. Nothing here throws: failures come back as results.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/InputStream.h"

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

private:
    bool Fill();

    std::unique_ptr<CByteSource> m_pSource;
    std::vector<char> m_buffer;
    // The file offset of m_buffer[0].
    std::int64_t m_nBufferOffset = 0;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEof = false;
    bool m_bFailed = false;
    bool m_bTooLong = false;
};

// Files a program removes if it ends before it is done with them: the
// temporary files of unpublished sinks and the lock files of runs. The list
// has room for a fixed number of paths in static memory, so that a signal
// handler can walk it: RemoveCleanupFiles neither allocates nor takes a
// lock. An atexit handler walks it too. Each entry belongs to the process
// that registered it, so a forked child never removes its parent's files.
//
// Registers path (copied); the handle for UnregisterCleanupFile, or -1 when
// the list is full or the path too long (the file is then not removed
// early, and nothing else changes).
int RegisterCleanupFile(const char* path);
// Takes the entry off the list; -1 is ignored. The caller has already
// renamed or removed the file, or means to keep it.
void UnregisterCleanupFile(int handle);
// Removes every file on the list that belongs to this process. Safe in a
// signal handler.
void RemoveCleanupFiles();

// A path written as one of the named streams: /dev/stdout, /dev/stderr,
// /dev/null or /dev/fd/N (N a descriptor number). Only these go without the
// lock of a run's outputs.
bool IsNamedStreamPath(std::string_view path);
// A path that names a standard stream or the null device on purpose: a
// named stream (IsNamedStreamPath), or a symbolic link whose target is
// written as one. Such a path is written directly, never through a
// temporary file beside it.
bool IsStandardStreamPath(const std::string& path);

// An exclusive lock that a run holds on its set of outputs, from the check
// of the outputs to the last rename: flock on a lock file beside them. The
// lock file is removed when the lock is released (and by the cleanup list,
// should the program end on a signal); a lock taken on a file that another
// holder removed meanwhile is dropped and taken again on the new file, so
// that two runs never both hold the lock on one path.
class COutputLock {
public:
    enum class EResult {
        Locked, // this lock now holds the path
        Busy,   // another process holds it
        Failed, // the lock file cannot be made (*reason says why)
    };
    COutputLock();
    ~COutputLock();
    COutputLock(const COutputLock&) = delete;
    COutputLock& operator=(const COutputLock&) = delete;

    // Takes the lock on the lock file at path without waiting.
    EResult Lock(const std::string& path, std::string* reason);
    // Removes the lock file and releases the lock; nothing when not locked.
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    int m_nCleanup = -1;
    std::string m_strPath;
};

// Where written bytes go. Nothing written is published until Publish: a sink
// destroyed before that leaves its destination exactly as it was. Tests
// substitute sinks that fail on purpose.
class CByteSink {
public:
    virtual ~CByteSink();
    // Writes all size bytes; false when they could not all be written.
    virtual bool Write(const char* data, size_t size) = 0;
    // Makes the written bytes durable and releases what was written to, but
    // publishes nothing. False when that fails (the bytes may be lost).
    virtual bool Finish() = 0;
    // After a successful Finish: puts the bytes in place under the
    // destination's name. False, the destination unchanged, when it cannot.
    virtual bool Publish() = 0;
    // Why the last failing call failed ("No space left on device"); empty
    // when nothing failed or the sink cannot tell.
    virtual std::string Reason() const { return {}; }
};

// A sink on a file path. A path that is missing or a regular file (or a
// symbolic link to one, or a dangling link) is written through a temporary
// file in the same folder, named ".NAME.XXXXXX.tmp", which Publish renames
// over the path (a link is replaced, not written through); the file gets the
// old file's read and write bits (never its setuid, setgid or execute
// bits), or those a plain create would give (0666 less the umask). Any other kind
// of file (a device, a FIFO), directly or through a link, and a standard
// stream named on purpose (IsStandardStreamPath, whatever it is connected
// to) are written directly. Destroyed unpublished, the sink removes its
// temporary file; the temporary file is on the cleanup list while it exists.
class CFileSink : public CByteSink {
public:
    CFileSink();
    ~CFileSink() override;
    CFileSink(const CFileSink&) = delete;
    CFileSink& operator=(const CFileSink&) = delete;

    // Creates the temporary file (or opens the path itself, see above).
    // False when it cannot; Reason() says why.
    bool Open(const std::string& path);
    bool Write(const char* data, size_t size) override;
    bool Finish() override;
    bool Publish() override;
    std::string Reason() const override { return m_strReason; }

    // The temporary file being written; empty when writing directly.
    const std::string& TemporaryPath() const { return m_strTemp; }

private:
    bool Fail(int error);
    void Abandon();

    int m_fd = -1;
    // The temporary file's entry on the cleanup list.
    int m_nCleanup = -1;
    // Bytes written since Open, and how many of them the system was asked
    // to start writing to the disk (see Write).
    unsigned long long m_nWritten = 0;
    unsigned long long m_nWrittenBack = 0;
    std::string m_strPath;
    std::string m_strTemp;
    std::string m_strReason;
    bool m_bDirect = false;
    bool m_bFinished = false;
    bool m_bPublished = false;
};

// Buffered writing to a sink; remembers whether any write failed. Nothing is
// published before Publish; destroyed before it, the output abandons what it
// wrote.
class CBufferedOutput {
public:
    CBufferedOutput();
    virtual ~CBufferedOutput();
    CBufferedOutput(const CBufferedOutput&) = delete;
    CBufferedOutput& operator=(const CBufferedOutput&) = delete;

    // Starts a file at path (see CFileSink). False, changing nothing, when it
    // cannot be created; *reason (when given) says why.
    bool Open(const std::string& path, std::string* reason = nullptr);
    // Writes to the given sink instead of a file.
    void Open(std::unique_ptr<CByteSink> sink);
    bool IsOpen() const { return m_pSink != nullptr; }

    void Write(std::string_view text) {
        if (m_buffer.size() - m_nUsed < text.size())
            WriteSlow(text);
        else {
            text.copy(m_buffer.data() + m_nUsed, text.size());
            m_nUsed += text.size();
        }
    }
    void Put(char c) {
        if (m_nUsed == m_buffer.size())
            Flush();
        m_buffer[m_nUsed++] = c;
    }
    // Room for at least n bytes at the end of the buffer; commit with Commit.
    char* Reserve(size_t n);
    void Commit(size_t n) { m_nUsed += n; }

    // Hands the buffered bytes to the sink.
    void Flush();
    // Flushes and finishes the sink, publishing nothing. True when every byte
    // since Open was written and made durable.
    bool Finish();
    // Finishes (unless done) and publishes. True when the output is in place.
    bool Publish();
    bool Failed() const { return m_bFailed; }
    // Why the output failed; empty when it has not.
    std::string Reason() const;

private:
    void WriteSlow(std::string_view text);

    std::unique_ptr<CByteSink> m_pSink;
    std::vector<char> m_buffer;
    size_t m_nUsed = 0;
    bool m_bFailed = false;
    bool m_bFinished = false;
};

// "%d" of value into buf (room for 12 bytes); returns the length.
size_t FormatInt(char* buf, int value);
// "%f" of value (fixed point, six decimals, '.' whatever the locale) into buf
// (room for 330 bytes); returns the length.
size_t FormatFixed(char* buf, double value);
// The same, as texts.
std::string FormatIntText(int value);
std::string FormatFixedText(double value);
// A chromosome number as the SEG and markers files and the pictures name it:
// "X" for 23, "Y" for 24, otherwise the number ("%d").
std::string ChromosomeLabel(int chromosome);
// The same into buf (room for 12 bytes); returns the length.
size_t FormatChromosome(char* buf, int chromosome);
