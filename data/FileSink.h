// Writing an output file whole or not at all: bytes go to a temporary file
// beside the destination, which is renamed over it once everything was
// written; the buffered writer on top of it. Nothing here throws: failures
// come back as results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A path written as one of the named streams: /dev/stdout, /dev/stderr,
// /dev/null or /dev/fd/N (N a descriptor number). Only these go without the
// lock of a run's outputs.
bool IsNamedStreamPath(std::string_view path);
// A path that names a standard stream or the null device on purpose: a
// named stream (IsNamedStreamPath), or a symbolic link whose target is
// written as one. Such a path is written directly, never through a
// temporary file beside it.
bool IsStandardStreamPath(const std::string& path);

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
